#include "tests/support/fake_host.h"

#include <poll.h>

#include <algorithm>

#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

// Longest single poll of a waiting loop, so that conditions outside the
// link (a process ending) are looked at often.
constexpr std::chrono::milliseconds kWaitSlice(50);
constexpr std::chrono::milliseconds kSendTimeout(5000);

}  // namespace

FakeHost::FakeHost(int port) { listener_ = ListenOnLoopback(port, port_); }

FakeHost::~FakeHost() = default;

bool FakeHost::Accept(std::chrono::milliseconds timeout) {
  UniqueFd accepted = AcceptWithin(listener_.get(), timeout);
  if (!accepted.valid()) return false;
  client_ = std::move(accepted);
  received_.clear();
  peer_closed_ = false;
  return true;
}

std::string FakeHost::ReadGreeting(std::chrono::milliseconds timeout) {
  if (!WaitUntil([this] { return received_.find('\r') != std::string::npos; }, timeout)) return "";
  const size_t end = received_.find('\r');
  std::string greeting = received_.substr(0, end);
  received_.erase(0, end + 1);
  return greeting;
}

bool FakeHost::Send(std::string_view bytes) {
  return client_.valid() && WriteAll(client_.get(), bytes, kSendTimeout);
}

void FakeHost::CloseClient() {
  // Take what is pending first: closing a socket with unread input resets
  // the connection instead of ending it in order.
  Pump();
  client_.reset();
}

bool FakeHost::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    if (done()) return true;
    if (deadline.Passed()) return false;
    ReadAvailable(deadline.PollTimeout(kWaitSlice));
  }
}

void FakeHost::Pump() { ReadAvailable(0); }

void FakeHost::Consume(size_t count) { received_.erase(0, std::min(count, received_.size())); }

void FakeHost::ReadAvailable(int timeout_ms) {
  if (!client_.valid() || peer_closed_) {
    PollSleep(timeout_ms);
    return;
  }
  pollfd readable{client_.get(), POLLIN, 0};
  if (::poll(&readable, 1, timeout_ms) <= 0) return;
  if (testsupport::ReadAvailable(client_.get(), received_) == ReadResult::kEndOfStream) peer_closed_ = true;
}

}  // namespace testsupport
