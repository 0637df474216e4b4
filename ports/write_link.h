// What the device writer needs of a transport: the descriptor it writes to
// and a write that never blocks. Serial lines and TCP connections differ
// only here.
#pragma once

#include <sys/types.h>

#include <sys/uio.h>

#include <functional>
#include <string_view>

namespace ports {

struct WriteLink {
  // The descriptor written to; -1 while the link is closed.
  std::function<int()> descriptor;
  // Writes what the system takes now of the pieces, in order, in one call:
  // the count, or -1 with errno set.
  std::function<ssize_t(int fd, const iovec* pieces, int count)> writeSome;
};

// A serial line (a real port or a pseudo-terminal).
WriteLink SerialWriteLink(std::function<int()> descriptor);

// A TCP connection: a device that has gone shows as a failed write, never
// as a signal that ends the process.
WriteLink SocketWriteLink(std::function<int()> descriptor);

// Sets the send buffer of the TCP connection `fd` to `bytes`; nothing for 0.
void LimitSocketSendBuffer(int fd, int bytes);

}  // namespace ports
