#include "bench/endpoints.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <climits>

#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace bench {
namespace {

using testsupport::Deadline;

constexpr std::chrono::milliseconds kWriteTimeout(5000);

// Waits for `fd` to become readable and appends what it holds; false when
// the stream has ended.
bool ReadInto(int fd, std::string& into, int timeout_ms) {
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, timeout_ms) <= 0) return true;
  return testsupport::ReadAvailable(fd, into) == testsupport::ReadResult::kOpen;
}

}  // namespace

HostEnd::HostEnd() { listener_ = testsupport::ListenOnLoopback(0, port_); }

bool HostEnd::Accept(std::chrono::milliseconds timeout) {
  link_ = testsupport::AcceptWithin(listener_.get(), timeout);
  if (!link_.valid()) return false;
  received_.clear();
  const Deadline deadline(timeout);
  while (received_.find('\r') == std::string::npos) {
    if (deadline.Passed() || !Read(deadline.PollTimeout())) return false;
  }
  received_.erase(0, received_.find('\r') + 1);
  return true;
}

bool HostEnd::Send(std::string_view bytes) {
  return link_.valid() && testsupport::WriteAll(link_.get(), bytes, kWriteTimeout);
}

bool HostEnd::Read(int timeout_ms) { return link_.valid() && ReadInto(link_.get(), received_, timeout_ms); }

bool HostEnd::WaitForPacket(const std::function<bool(const testsupport::HostPacket&)>& match,
                            std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    const testsupport::HostPacketCut cut = testsupport::CutHostPackets(received_);
    for (size_t i = 0; i < cut.packets.size(); ++i) {
      if (!match(cut.packets[i])) continue;
      // Keep what followed the match for the next wait.
      size_t used = 0;
      for (size_t j = 0; j <= i; ++j) used += cut.packets[j].raw.size();
      received_.erase(0, used);
      return true;
    }
    received_.erase(0, cut.used);
    if (!cut.error.empty() || deadline.Passed() || !Read(deadline.PollTimeout())) return false;
  }
}

void HostEnd::Discard(std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  while (!deadline.Passed() && Read(deadline.PollTimeout())) {
  }
  received_.clear();
}

PtyEnd::PtyEnd() {
  int master = -1;
  int slave = -1;
  char name[PATH_MAX] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
  testsupport::UniqueFd master_fd(master);
  testsupport::UniqueFd slave_fd(slave);
  termios settings{};
  if (::tcgetattr(slave, &settings) != 0) return;
  ::cfmakeraw(&settings);
  if (::tcsetattr(slave, TCSANOW, &settings) != 0) return;
  if (!testsupport::SetCloseOnExec(master) || !testsupport::SetCloseOnExec(slave) ||
      !testsupport::SetNonBlocking(master)) {
    return;
  }
  master_ = std::move(master_fd);
  slave_ = std::move(slave_fd);
  slave_path_ = name;
}

bool PtyEnd::Write(std::string_view bytes) {
  return master_.valid() && testsupport::WriteAll(master_.get(), bytes, kWriteTimeout);
}

bool PtyEnd::Read(int timeout_ms) { return master_.valid() && ReadInto(master_.get(), received_, timeout_ms); }

bool PtyEnd::WaitFor(std::string_view bytes, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    const size_t at = received_.find(bytes);
    if (at != std::string::npos) {
      received_.erase(0, at + bytes.size());
      return true;
    }
    if (deadline.Passed() || !Read(deadline.PollTimeout())) return false;
  }
}

void PtyEnd::Discard(std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  while (!deadline.Passed() && Read(deadline.PollTimeout())) {
  }
  received_.clear();
}

}  // namespace bench
