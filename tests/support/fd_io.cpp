/*
 * Moves bytes through non-blocking descriptors by repeating the plain system calls until they
 * report completion, would-block or failure. Both transfer loops retry a call that a signal
 * interrupted. Reading stops as soon as nothing is left to take, whereas writing polls for room
 * until its deadline has passed.
 */
#include "tests/support/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/deadline.h"

namespace testsupport {

ReadResult ReadAvailable(int fd, std::string& into) {
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count > 0) {
      into.append(chunk, static_cast<size_t>(count));
    } else if (count == 0) {
      return ReadResult::kEndOfStream;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Would-block is the normal way out, so `fd` must be non-blocking; a blocking one would hang
      // in read() once drained.
      return ReadResult::kOpen;
    } else {
      return ReadResult::kEndOfStream;
    }
  }
}

bool WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  bool is_socket = true;
  while (!bytes.empty()) {
    ssize_t count = is_socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    // On a pty send() fails with ENOTSOCK; the same turn then falls through to write(), and later
    // turns skip send().
    if (count < 0 && is_socket && errno == ENOTSOCK) is_socket = false;
    if (!is_socket) count = ::write(fd, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Checked only after a try that moved nothing, so even a zero time-out gets one write. False
    // can leave part of the bytes sent.
    if (deadline.Passed()) return false;
    pollfd writable{fd, POLLOUT, 0};
    ::poll(&writable, 1, deadline.PollTimeout(std::chrono::milliseconds(50)));
  }
  return true;
}

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

void PollSleep(int milliseconds) {
  if (milliseconds > 0) ::poll(nullptr, 0, milliseconds);
}

size_t BytesWaiting(int fd) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

}  // namespace testsupport
