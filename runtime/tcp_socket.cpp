/*
 * Runs one TCP connection without blocking on its reads and writes. Connect starts an attempt that
 * FinishConnect completes once the socket turns writable, while Adopt begins with a connected
 * descriptor. OnReady then sends from output_, fills input_ and raises the events, whether the
 * loop or Poll called it. state_ and output_ together decide what is watched, so UpdateWatch
 * follows changes to them. Losses end in Fail, and after an event the code tests alive_ and state_
 * before going on, as a handler may close or destroy the socket.
 */
#include "runtime/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/tcp_keepalive.h"

namespace rt {

TcpSocket::TcpSocket() : alive_(std::make_shared<bool>(true)) {}

TcpSocket::~TcpSocket() {
  *alive_ = false;
  Close();
}

// Drops unsent output but keeps input_, so bytes that came before a loss can still be read;
// Connect and Adopt clear them.
void TcpSocket::Close() {
  if (watch_ != 0) EventLoop::Instance().RemoveWatch(watch_);
  watch_ = 0;
  fd_.reset();
  state_ = State::Idle;
  output_.clear();
}

void TcpSocket::StartWatching() {
  if (watch_ != 0) EventLoop::Instance().RemoveWatch(watch_);
  std::weak_ptr<bool> alive = alive_;
  watch_ = EventLoop::Instance().AddWatch(fd_.get(), POLLIN, [this, alive](short revents) {
    if (alive.expired() || !*alive.lock()) return;
    OnReady(revents);
  });
  // Replaces the POLLIN given above by what state_ calls for, so callers set state_ before
  // StartWatching.
  UpdateWatch();
}

void TcpSocket::Connect() {
  Close();
  input_.clear();
  last_error_ = 0;
  if (Port <= 0 || Port > 65535) {
    Fail(kInvalidPort);
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(Port);
  if (::getaddrinfo(Address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    Fail(kAddressUnresolved);
    return;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
  UniqueFd fd(::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    Fail(kLostConnection);
    return;
  }
  // Small writes leave at once instead of waiting for earlier data to be acknowledged.
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (KeepAlive) EnableTcpKeepAlive(fd.get());
  // A connect that succeeds at once also passes through Connecting: the socket is then writable,
  // and FinishConnect finds no error.
  if (::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
    Fail(kLostConnection);
    return;
  }
  fd_ = std::move(fd);
  state_ = State::Connecting;
  StartWatching();
}

// Raises no Event_Connected; announcing the peer is left to the caller.
void TcpSocket::Adopt(UniqueFd connected) {
  Close();
  input_.clear();
  last_error_ = 0;
  const int flags = ::fcntl(connected.get(), F_GETFL);
  ::fcntl(connected.get(), F_SETFL, flags | O_NONBLOCK);
  const int one = 1;
  ::setsockopt(connected.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = std::move(connected);
  state_ = State::Connected;
  StartWatching();
}

std::string TcpSocket::ReadAll() { return std::exchange(input_, {}); }

std::string TcpSocket::Read(size_t count) {
  // substr stops at the end of the buffer: with 5 bytes held, Read(8) answers those 5, and just as
  // many are erased.
  std::string taken = input_.substr(0, count);
  input_.erase(0, taken.size());
  return taken;
}

void TcpSocket::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  // Appended even when older bytes wait, which keeps the order. Bytes written while Idle are lost
  // at the next Connect or Adopt, as both begin with Close.
  output_.append(bytes);
  if (state_ != State::Connected) return;
  int error = 0;
  // Emptying the queue here raises no Event_SendComplete; that comes from OnReady alone.
  FlushOutput(error);
  if (error != 0) {
    Fail(error);
    return;
  }
  UpdateWatch();
}

void TcpSocket::Poll() {
  if (!fd_.valid()) return;
  pollfd p{fd_.get(), WantedEvents(), 0};
  if (::poll(&p, 1, 0) > 0 && p.revents != 0) OnReady(p.revents);
}

short TcpSocket::WantedEvents() const {
  if (state_ == State::Connecting) return POLLOUT;
  // POLLOUT is asked for only with output queued: an idle connection is nearly always writable and
  // would keep waking the loop.
  return output_.empty() ? POLLIN : POLLIN | POLLOUT;
}

void TcpSocket::UpdateWatch() {
  if (watch_ != 0) EventLoop::Instance().ChangeWatch(watch_, WantedEvents());
}

void TcpSocket::Fail(int code) {
  Close();
  last_error_ = code;
  Event_Error(code);
}

void TcpSocket::FinishConnect() {
  int error = 0;
  socklen_t length = sizeof error;
  // SO_ERROR holds the outcome of the background connect; writability alone does not tell success
  // from refusal.
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error == EINPROGRESS || error == EALREADY) return;  // not finished yet
  if (error != 0) {
    Fail(kLostConnection);
    return;
  }
  // Set before the event, so a Write in the handler sends at once, behind anything queued while
  // connecting.
  state_ = State::Connected;
  UpdateWatch();
  std::weak_ptr<bool> alive = alive_;
  Event_Connected();
  if (alive.expired()) return;
  if (state_ == State::Connected && !output_.empty()) {
    int write_error = 0;
    FlushOutput(write_error);
    if (write_error != 0) {
      Fail(write_error);
      return;
    }
    UpdateWatch();
  }
}

void TcpSocket::ReadInput(bool& peer_closed, int& error) {
  // A peer that sends faster than it can be read would otherwise keep this
  // loop reading for ever: take at most one bounded helping per readiness,
  // hand it on, and let the loop serve everything else before the next.
  char chunk[16384];
  size_t taken = 0;
  // With 70000 bytes waiting, 65536 are taken now and 4464 stay in the system. Bytes read before a
  // close or an error remain in input_ for OnReady to deliver.
  while (taken < kReadChunkBytes) {
    const ssize_t n = ::recv(fd_.get(), chunk, std::min(sizeof chunk, kReadChunkBytes - taken), MSG_DONTWAIT);
    if (n > 0) {
      input_.append(chunk, static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      peer_closed = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) error = kLostConnection;
    return;
  }
}

void TcpSocket::FlushOutput(int& error) {
  while (!output_.empty()) {
    // MSG_NOSIGNAL turns a broken pipe into an error instead of SIGPIPE. A send may be partial: if
    // 600 of 1000 bytes are taken, the other 400 are tried again and stay queued on EAGAIN, with
    // `error` untouched.
    const ssize_t n = ::send(fd_.get(), output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      output_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    error = kLostConnection;
    return;
  }
}

void TcpSocket::OnReady(short revents) {
  if (!fd_.valid()) return;
  if (state_ == State::Connecting) {
    if (revents & (POLLOUT | POLLERR | POLLHUP)) FinishConnect();
    return;
  }
  if (state_ != State::Connected) return;

  std::weak_ptr<bool> alive = alive_;
  int error = 0;
  if ((revents & POLLOUT) && !output_.empty()) {
    // A send error does not return here: the read below still runs, so the peer's last bytes are
    // delivered before Fail.
    FlushOutput(error);
    if (error == 0 && output_.empty()) {
      UpdateWatch();
      Event_SendComplete();
      if (alive.expired() || state_ != State::Connected) return;
    }
  }
  bool peer_closed = false;
  // Measured after Event_SendComplete, whose handler may have taken input.
  const size_t before = input_.size();
  if (revents & (POLLIN | POLLHUP | POLLERR)) ReadInput(peer_closed, error);
  if (input_.size() > before) {
    Event_DataAvailable();
    if (alive.expired() || state_ != State::Connected) return;
  }
  // Reached after the data event, so a handler sees the final bytes first. Fail is the last step
  // because its event may destroy the socket.
  if (peer_closed || error != 0 || (revents & (POLLERR | POLLNVAL))) {
    Fail(kLostConnection);
  }
}

}  // namespace rt
