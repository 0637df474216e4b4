// A fake serial device on a pseudo-terminal. The driver opens SlavePath();
// the test reads and writes the master side. A background reader drains the
// master all the time, so a driver's blocking drain (tcdrain) never stalls.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

class PtyDevice {
 public:
  PtyDevice();
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const std::string& SlavePath() const { return slave_path_; }

  // Bytes to the driver.
  bool Write(std::string_view bytes);
  // Bytes the driver sent, in order (copy taken under the lock).
  std::string Received();
  void Clear();
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout = 5s);
  // The terminal settings as the driver left them (read on the slave side).
  termios Settings();
  // Closes the master side: the driver sees the device going away.
  void Hangup();

 private:
  void ReaderLoop();

  UniqueFd master_;
  UniqueFd slave_keepalive_;
  std::string slave_path_;
  std::mutex mutex_;
  std::string received_;
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace testsupport
