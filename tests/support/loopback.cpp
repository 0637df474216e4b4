#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "tests/support/deadline.h"

namespace testsupport {
namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

UniqueFd NewTcpSocket() { return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)); }

}  // namespace

UniqueFd ListenOnLoopback(int port, int& bound_port) {
  bound_port = 0;
  UniqueFd listener = NewTcpSocket();
  if (!listener.valid()) return {};
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = LoopbackAddress(port);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  // A full listen queue makes the kernel drop the next handshake, which the
  // client repeats only after a second or more; a driver may open a dozen
  // connections at once (sixteen controller requests out), so the queue holds
  // as many as the system allows.
  if (::listen(listener.get(), SOMAXCONN) != 0) return {};
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  bound_port = ntohs(address.sin_port);
  return listener;
}

UniqueFd AcceptWithin(int listener, std::chrono::milliseconds timeout) {
  if (listener < 0) return {};
  const Deadline deadline(timeout);
  for (;;) {
    UniqueFd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (client.valid()) return client;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) return {};
    if (deadline.Passed()) return {};
    pollfd readable{listener, POLLIN, 0};
    ::poll(&readable, 1, deadline.PollTimeout());
  }
}

UniqueFd ConnectToLoopback(int port, std::chrono::milliseconds timeout, int receiveBufferBytes) {
  UniqueFd socket = NewTcpSocket();
  if (!socket.valid()) return {};
  // Before connecting, so that the window the peer is offered starts small.
  if (receiveBufferBytes > 0) {
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  }
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return socket;
  if (errno != EINPROGRESS) return {};
  pollfd writable{socket.get(), POLLOUT, 0};
  if (::poll(&writable, 1, Deadline(timeout).PollTimeout()) != 1) return {};
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  return socket;
}

int UnusedLoopbackPort() {
  // Bind without listening: the kernel picks a free port, and closing the
  // socket leaves it free, so a connection to it is refused.
  UniqueFd socket = NewTcpSocket();
  sockaddr_in address = LoopbackAddress(0);
  if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace testsupport
