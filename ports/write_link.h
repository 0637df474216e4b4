// What the device writer needs of a transport: the descriptor it writes
// to, a write that never blocks, and how many written bytes the system
// still holds on their way to the device. Serial lines and TCP connections
// differ only here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace ports {

struct WriteLink {
  // The descriptor written to; -1 while the link is closed.
  std::function<int()> descriptor;
  // Writes what the system takes now: the count, or -1 with errno set.
  std::function<ssize_t(int fd, std::string_view bytes)> writeSome;
  // Bytes written that the system has not passed on to the device yet.
  std::function<size_t(int fd)> held;
  // Drops what the system still holds of a write given up; empty where the
  // system cannot take bytes back (a TCP connection).
  std::function<void(int fd)> dropHeld;
};

// A serial line: held are the bytes the line has not transmitted yet, and
// a given-up write's untransmitted rest is dropped, so that the next write
// is not glued to it.
WriteLink SerialWriteLink(std::function<int()> descriptor);

// A TCP connection: held are the bytes not yet put on the network (a
// device that stopped reading closes its window, and they stay).
WriteLink SocketWriteLink(std::function<int()> descriptor);

}  // namespace ports
