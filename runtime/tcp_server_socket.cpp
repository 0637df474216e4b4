/*
 * Listens on a local port and serves the latest connection through peer_, a TcpSocket. Listen
 * binds the first usable address and watches it; readiness leads to AcceptPending, which hands
 * each accepted descriptor to peer_.Adopt. From then on peer_ does the reading and writing, and
 * its events return through PeerData and PeerLost. Fail closes listener and peer together before
 * reporting. Handlers may destroy the server, so code that goes on after an event first tests a
 * weak reference to alive_.
 */
#include "runtime/tcp_server_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/tcp_keepalive.h"

namespace rt {
namespace {

constexpr int kBacklog = 4;

// Errors of accept that concern only the connection that was being taken:
// it is gone, the next one may be fine.
bool IsTransientAcceptError(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

std::string AddressText(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  // The numeric flags avoid a name lookup, which could hold up the event loop. An IPv6 host gets
  // no brackets, so the port is what follows the last colon.
  if (::getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) !=
      0) {
    return "an unknown address";
  }
  return std::string(host) + ":" + service;
}

int BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // Asked of the system because with port 0 it is the system that picks the number.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

}  // namespace

TcpServerSocket::TcpServerSocket() : alive_(std::make_shared<bool>(true)) {}

TcpServerSocket::~TcpServerSocket() {
  *alive_ = false;
  Close();
}

bool TcpServerSocket::IsConnected() const { return peer_.IsConnected(); }

size_t TcpServerSocket::BytesAvailable() const { return peer_.BytesAvailable(); }

std::string TcpServerSocket::ReadAll() { return peer_.ReadAll(); }

void TcpServerSocket::Write(std::string_view bytes) {
  // An unconnected TcpSocket would keep the bytes queued, so they are dropped here instead.
  if (peer_.IsConnected()) peer_.Write(bytes);
}

// Keeps last_error_ and listen_failure_ for later queries. Bytes already received also stay
// readable, since TcpSocket::Close leaves its input alone; the next Adopt clears them.
void TcpServerSocket::Close() {
  if (watch_ != 0) EventLoop::Instance().RemoveWatch(watch_);
  watch_ = 0;
  listener_.reset();
  local_port_ = 0;
  peer_.Close();
  peer_address_.clear();
}

bool TcpServerSocket::Listen() {
  Close();
  last_error_ = 0;
  listen_failure_.clear();
  const bool ephemeral = Port == 0 && AllowEphemeralPort;
  if (!ephemeral && (Port < 1 || Port > 65535)) {
    FailListen(kInvalidPort, "port " + std::to_string(Port) + " is not a TCP port (1 to 65535)");
    return false;
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_PASSIVE matters when Address is empty: the null host then yields the wildcard address
  // instead of loopback.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(Port);
  const int resolved = ::getaddrinfo(Address.empty() ? nullptr : Address.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0 || found == nullptr) {
    FailListen(kListenFailed, "cannot listen on address " + Address + ": " + ::gai_strerror(resolved));
    return false;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);

  // The first local address that can be listened on; the first failure is
  // the one reported.
  int first_error = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.valid()) {
      if (first_error == 0) first_error = errno;
      continue;
    }
    // Lets a restarted program bind the port while old connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), kBacklog) != 0) {
      if (first_error == 0) first_error = errno;
      continue;
    }
    listener_ = std::move(fd);
    break;
  }
  if (!listener_.valid()) {
    FailListen(kListenFailed, "cannot listen on port " + std::to_string(Port) + ": " + std::strerror(first_error));
    return false;
  }
  local_port_ = BoundPort(listener_.get());
  std::weak_ptr<bool> alive = alive_;
  watch_ = EventLoop::Instance().AddWatch(listener_.get(), POLLIN, [this, alive](short) {
    if (alive.expired() || !*alive.lock()) return;
    OnListenerReady();
  });
  return true;
}

void TcpServerSocket::Poll() {
  std::weak_ptr<bool> alive = alive_;
  if (listener_.valid()) {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && p.revents != 0) OnListenerReady();
    // Accepting may have run a handler that destroyed the server, and peer_ with it.
    if (alive.expired()) return;
  }
  peer_.Poll();
}

void TcpServerSocket::OnListenerReady() {
  if (listener_.valid()) AcceptPending();
}

void TcpServerSocket::AcceptPending() {
  std::weak_ptr<bool> alive = alive_;
  // Drains the queue until EAGAIN. If two devices wait and no peer is served, the first raises
  // Event_Connected and the second Event_PeerReplaced in the same turn. The condition is tested
  // anew because a handler may have closed the listener.
  while (listener_.valid()) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    UniqueFd accepted(
        ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!accepted.valid()) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (IsTransientAcceptError(error)) continue;
      if (peer_.IsConnected()) {
        // The served peer goes on; later peers are turned away by the
        // system now that nothing listens.
        if (watch_ != 0) EventLoop::Instance().RemoveWatch(watch_);
        watch_ = 0;
        listener_.reset();
        return;
      }
      // Composed before Fail, whose Close sets local_port_ back to 0.
      listen_failure_ = "cannot accept on port " + std::to_string(local_port_) + ": " + std::strerror(error);
      Fail(kListenFailed);
      return;
    }
    const std::string peer = AddressText(reinterpret_cast<sockaddr*>(&address), length);
    EnableTcpKeepAlive(accepted.get());
    // Both old values are taken before Adopt, after which IsConnected is true in either case. The
    // handlers get local strings, which stay intact if they close the server and so clear
    // peer_address_.
    const bool replacing = peer_.IsConnected();
    const std::string before = std::exchange(peer_address_, peer);
    peer_.Adopt(std::move(accepted));  // closes the peer served until now
    if (replacing) {
      Event_PeerReplaced(before, peer);
    } else {
      Event_Connected();
    }
    if (alive.expired()) return;
  }
}

void TcpServerSocket::PeerData() { Event_DataAvailable(); }

// Runs inside peer_'s own Fail, which touches nothing after its event, so the server may be
// destroyed from here.
void TcpServerSocket::PeerLost(int code) { Fail(code); }

void TcpServerSocket::Fail(int code) {
  Close();
  last_error_ = code;
  Event_Error(code);
}

void TcpServerSocket::FailListen(int code, const std::string& why) {
  // Set before Fail so that the Event_Error handler can already read the reason; Close does not
  // clear it.
  listen_failure_ = why;
  Fail(code);
}

}  // namespace rt
