// Drains one descriptor on a thread of its own into a buffer that tests can
// look at and wait on. A fake device must read all the time: a driver that
// writes and then waits for its output to leave (tcdrain, a full socket
// buffer) would otherwise stall on a test that has not looked yet.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/unique_fd.h"

namespace testsupport {

class BackgroundReader {
 public:
  BackgroundReader() = default;
  ~BackgroundReader() { Stop(); }
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;

  // Starts draining `fd`, which must be non-blocking and stay open until
  // Stop(). Stops an earlier reader first and empties the buffer.
  bool Start(int fd);
  // The same, keeping what was received before (a device that paused).
  bool Continue(int fd);
  // Ends the thread; the buffer stays. Safe to call more than once.
  void Stop();
  // From now on reads what has come once every `pace` (0: as it comes), as
  // a device that looks at its input on a timer does.
  void SetPace(std::chrono::milliseconds pace) { pace_ms_ = static_cast<int>(pace.count()); }

  std::string Received();
  void Clear();
  // True once the descriptor reported end of stream.
  bool EndOfStream();
  // Waits until `done(received bytes)` holds; gives up at the time-out, or
  // at once when the stream has ended without `done` holding.
  bool WaitFor(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  // Waits for the end of the stream.
  bool WaitForEndOfStream(std::chrono::milliseconds timeout);

 private:
  void Loop(int fd, int wake);
  void MarkEndOfStream();

  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  bool end_of_stream_ = false;
  std::atomic<int> pace_ms_{0};
  std::thread thread_;
};

}  // namespace testsupport
