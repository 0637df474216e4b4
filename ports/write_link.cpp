/*
 * Builds the two kinds of WriteLink from a descriptor getter and a write call. The serial link
 * also gets a room function that limits what the system holds; the socket link leaves room empty
 * and so sets no limit.
 */
#include "ports/write_link.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace ports {

// The floor of 10 makes a zero or negative baud yield 1 byte, since a share of 0 would hold writes
// back for good.
size_t SerialSecondOfBytes(int baud) {
  // Ten bits a character: a start bit, eight data bits and a stop bit.
  return static_cast<size_t>(std::max(baud, 10) / 10);
}

WriteLink SerialWriteLink(std::function<int()> descriptor, std::function<int()> baud) {
  WriteLink link;
  link.descriptor = std::move(descriptor);
  link.writeSome = [](int fd, const iovec* pieces, int count) { return ::writev(fd, pieces, count); };
  link.room = [baud = std::move(baud)](int fd) -> size_t {
    const size_t share = SerialSecondOfBytes(baud());
    int held = 0;
    if (::ioctl(fd, TIOCOUTQ, &held) != 0 || held < 0) return share;
    // At 9600 baud the share is 960: with 700 bytes held 260 more may go, with 1000 held none.
    return static_cast<size_t>(held) >= share ? 0 : share - static_cast<size_t>(held);
  };
  return link;
}

WriteLink SocketWriteLink(std::function<int()> descriptor) {
  WriteLink link;
  link.descriptor = std::move(descriptor);
  link.writeSome = [](int fd, const iovec* pieces, int count) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = static_cast<size_t>(count);
    return ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  };
  return link;
}

void LimitSocketSendBuffer(int fd, int bytes) {
  if (fd < 0 || bytes <= 0) return;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

}  // namespace ports
