// What a C driver's fuzz target checks of the bytes it wrote to the host:
// log packets of any length and 16-byte reports, each whole; and the host
// link one run of such a target writes to.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "cdrivers/common/port_control.h"

namespace fuzzcheck {

// Reads everything waiting on `fd` (the host's end of the socket pair the
// driver writes to) and aborts on a packet cut short or of a wrong length.
inline void CheckHostStream(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t got;
  while ((got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (at + 2 > bytes.size()) std::abort();
    const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
    if (bytes[at] != 'L' && length != 16) std::abort();
    if (length < 2 || at + length > bytes.size()) std::abort();
    at += length;
  }
}

// The driver's host link for one run: one end of a socket pair becomes the
// driver's host descriptor, the other is checked; both close at the end.
class HostLinkForRun {
 public:
  HostLinkForRun() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    PCT.hostFd.reset(ends[0]);
    checked_ = ends[1];
  }
  ~HostLinkForRun() {
    PCT.hostFd.reset();
    if (checked_ >= 0) close(checked_);
  }
  HostLinkForRun(const HostLinkForRun&) = delete;
  HostLinkForRun& operator=(const HostLinkForRun&) = delete;

  bool Ready() const { return checked_ >= 0; }
  // CheckHostStream on what the driver has written so far.
  void Check() const { CheckHostStream(checked_); }

 private:
  int checked_ = -1;
};

}  // namespace fuzzcheck
