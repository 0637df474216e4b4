#include "ports/write_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace ports {

WriteLink SerialWriteLink(std::function<int()> descriptor) {
  WriteLink link;
  link.descriptor = std::move(descriptor);
  link.writeSome = [](int fd, const iovec* pieces, int count) { return ::writev(fd, pieces, count); };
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
