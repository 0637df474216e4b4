#include "ports/write_link.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

namespace ports {
namespace {

// What an output-queue request answers; 0 when it cannot be asked.
size_t QueuedOutput(int fd, unsigned long request) {
  int count = 0;
  if (::ioctl(fd, request, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

}  // namespace

WriteLink SerialWriteLink(std::function<int()> descriptor) {
  WriteLink link;
  link.descriptor = std::move(descriptor);
  link.writeSome = [](int fd, std::string_view bytes) { return ::write(fd, bytes.data(), bytes.size()); };
  link.held = [](int fd) { return QueuedOutput(fd, TIOCOUTQ); };
  link.dropHeld = [](int fd) { ::tcflush(fd, TCOFLUSH); };
  return link;
}

WriteLink SocketWriteLink(std::function<int()> descriptor) {
  WriteLink link;
  link.descriptor = std::move(descriptor);
  // A device that has gone must show as a lost link, never end the process.
  link.writeSome = [](int fd, std::string_view bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  };
  link.held = [](int fd) { return QueuedOutput(fd, SIOCOUTQNSD); };
  return link;
}

}  // namespace ports
