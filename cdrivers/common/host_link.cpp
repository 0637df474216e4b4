/*
 * Makes the TCP connection to a host and moves bytes over the host link. ConnectTcp creates the
 * socket, looks up the name, checks the port and connects, and the first step that fails decides
 * the error reported. The timeout covers the connecting alone. WriteToHost uses the descriptor in
 * PCT, while DrainHostStream works on the one it is given.
 */
#include "cdrivers/common/host_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "cdrivers/common/port_control.h"

namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// Takes only a whole decimal number from 1 to 65535: "80x" and "0" are refused, and `port` is then
// left untouched.
bool ParsePort(const char* text, std::uint16_t& port) {
  if (text == nullptr) return false;
  const char* end = text + std::strlen(text);
  unsigned value = 0;
  const auto [rest, error] = std::from_chars(text, end, value);
  if (error != std::errc() || rest != end || value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Connects the non-blocking socket `fd` within `timeout`, then makes it
// blocking again. Answers whether the connection is made.
bool ConnectWithin(int fd, const sockaddr_in& address, std::chrono::milliseconds timeout) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // With either code the attempt goes on in the background, so its outcome is awaited below.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Worked out afresh after an interrupted poll, so signals cannot stretch the timeout;
      // rounding up keeps a last fraction of a millisecond from becoming 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd waiter{fd, POLLOUT, 0};
      const int ready = poll(&waiter, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      break;
    }
    // A ready socket only says that the attempt is over; a refused connection shows up here.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

ConnectResult ConnectTcp(const char* host, const char* port, std::chrono::milliseconds timeout) {
  ConnectResult result;
  rt::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) {
    result.error = ConnectError::kSocket;
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host == nullptr || getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    result.error = ConnectError::kResolve;
    return result;
  }
  const std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
  std::uint16_t portNumber = 0;
  if (!ParsePort(port, portNumber)) {
    result.error = ConnectError::kConnect;
    return result;
  }
  sockaddr_in address{};
  // The first address found is the one tried; the lookup was given no service, so the port is
  // filled in separately.
  std::memcpy(&address, addresses->ai_addr, sizeof address);
  address.sin_port = htons(portNumber);
  if (!ConnectWithin(fd.get(), address, timeout)) {
    result.error = ConnectError::kConnect;
    return result;
  }
  // Packets and frames are small and each waits for its answer: a write
  // held back until the peer acknowledges the last one would add the peer's
  // delayed acknowledgement (tens of milliseconds) to every exchange.
  const int one = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  result.fd = std::move(fd);
  return result;
}

bool WriteToHost(const void* bytes, std::size_t count) {
  const int fd = PCT.hostFd.get();
  if (fd < 0) return false;
  const auto* next = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // kills the process.
    const ssize_t sent = send(fd, next, count, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    next += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

void DrainHostStream(int fd, std::chrono::milliseconds longest) {
  const auto until = std::chrono::steady_clock::now() + longest;
  std::uint8_t dropped[512];
  while (std::chrono::steady_clock::now() < until) {
    // Takes only what has arrived already: an empty queue, the end of the stream or an error stops
    // the draining, and the deadline bounds a host that keeps sending.
    const ssize_t got = recv(fd, dropped, sizeof dropped, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
  }
}
