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
  // How many more bytes the system should be handed now; empty for as
  // many as it takes. 0 holds the writes back until a later try.
  std::function<size_t(int fd)> room{};
};

// A serial line (a real port or a pseudo-terminal). The system is handed
// at most what the line sends in about a second at `baud()`, counting what
// it still holds: a close can then wait for the system's share to leave
// rather than discard it. (A pseudo-terminal counts nothing it holds.)
WriteLink SerialWriteLink(std::function<int()> descriptor, std::function<int()> baud);

// Bytes a serial line of `baud` sends in about a second.
size_t SerialSecondOfBytes(int baud);

// A TCP connection: a device that has gone shows as a failed write, never
// as a signal that ends the process.
WriteLink SocketWriteLink(std::function<int()> descriptor);

// Sets the send buffer of the TCP connection `fd` to `bytes`; nothing for 0.
void LimitSocketSendBuffer(int fd, int bytes);

}  // namespace ports
