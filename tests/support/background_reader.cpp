/*
 * Runs a poll loop on its own thread that appends whatever arrives on a descriptor to a shared
 * buffer, while test threads look at the buffer or sleep until it satisfies them. The mutex guards
 * the buffer and the end-of-stream flag, and the condition variable announces changes to either. A
 * private pipe lets Stop interrupt a poll that has no time-out.
 */
#include "tests/support/background_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/fd_io.h"

namespace testsupport {

bool BackgroundReader::Start(int fd) {
  // The old thread has to be gone before the buffer is emptied, or it could still append bytes
  // from the earlier run. The Stop inside Continue then finds nothing to do.
  Stop();
  {
    std::lock_guard lock(mutex_);
    received_.clear();
  }
  return Continue(fd);
}

bool BackgroundReader::Continue(int fd) {
  Stop();
  {
    std::lock_guard lock(mutex_);
    end_of_stream_ = false;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return false;
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  thread_ = std::thread(&BackgroundReader::Loop, this, fd, wake_read_.get());
  return true;
}

void BackgroundReader::Stop() {
  if (!thread_.joinable()) return;
  const char stop = 1;
  while (::write(wake_write_.get(), &stop, 1) < 0 && errno == EINTR) {
  }
  // Joined before the pipe is closed, because the loop polls the read end until it returns.
  thread_.join();
  wake_read_.reset();
  wake_write_.reset();
}

void BackgroundReader::Loop(int fd, int wake) {
  pollfd watched[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
  // After the end of the stream only the wake-up is watched: a hung-up
  // descriptor would report itself ready for ever.
  nfds_t count = 2;
  for (;;) {
    if (::poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      MarkEndOfStream();
      return;
    }
    // Looked at before the data, so a stop wins over input that is ready too. The wake byte is
    // never read, so it stays visible to whichever poll comes next.
    if (watched[0].revents != 0) return;
    // With count at 1, poll no longer refreshes the second entry, so its old revents must not be
    // trusted.
    if (count < 2 || watched[1].revents == 0) continue;
    std::string chunk;
    const ReadResult result = ReadAvailable(fd, chunk);
    {
      std::lock_guard lock(mutex_);
      received_ += chunk;
    }
    changed_.notify_all();
    if (result == ReadResult::kEndOfStream) {
      // Set after the last chunk is stored, so a waiter that sees the end also sees every byte
      // before it.
      MarkEndOfStream();
      count = 1;
    }
    // A paced device looks again only after its pause (a stop ends it).
    if (const int pace = pace_ms_.load(); pace > 0 && ::poll(watched, 1, pace) > 0) return;
  }
}

void BackgroundReader::MarkEndOfStream() {
  {
    std::lock_guard lock(mutex_);
    end_of_stream_ = true;
  }
  changed_.notify_all();
}

std::string BackgroundReader::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void BackgroundReader::Clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool BackgroundReader::EndOfStream() {
  std::lock_guard lock(mutex_);
  return end_of_stream_;
}

bool BackgroundReader::WaitFor(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // `done` runs with the mutex held, so it must not call back into this reader. It is asked again
  // after the wait to tell a match from an ended stream.
  return changed_.wait_for(lock, timeout, [&] { return done(received_) || end_of_stream_; }) &&
         done(received_);
}

bool BackgroundReader::WaitForEndOfStream(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return end_of_stream_; });
}

}  // namespace testsupport
