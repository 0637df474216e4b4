#include "ports/write_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace ports {

WriteLink SerialWriteLink(std::function<int()> descriptor) {
  WriteLink link;
  link.descriptor = std::move(descriptor);
  link.writeSome = [](int fd, std::string_view bytes) { return ::write(fd, bytes.data(), bytes.size()); };
  return link;
}

WriteLink SocketWriteLink(std::function<int()> descriptor) {
  WriteLink link;
  link.descriptor = std::move(descriptor);
  link.writeSome = [](int fd, std::string_view bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  };
  return link;
}

void LimitSocketSendBuffer(int fd, int bytes) {
  if (fd < 0 || bytes <= 0) return;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

}  // namespace ports
