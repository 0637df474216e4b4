// What a C driver's fuzz target checks of the bytes it wrote to the host:
// log packets of any length and 16-byte reports, each whole.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdlib>
#include <string>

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

}  // namespace fuzzcheck
