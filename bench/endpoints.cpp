/*
 * Plays the two parties a driver talks to, a host on loopback TCP and a device on a
 * pseudo-terminal or TCP, with no threads of its own. The constructors prepare the ends; Accept or
 * AwaitDriver then takes the TCP link. After that the caller polls Fd() and calls ReadNow, which
 * appends to received_. On the host side whole packets move on to packets_, while an unfinished
 * one stays behind for the next read.
 */
#include "bench/endpoints.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "tests/support/c_host_packets.h"
#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/host_packets.h"
#include "tests/support/loopback.h"

namespace bench {
namespace {

using testsupport::Deadline;

constexpr std::chrono::milliseconds kWriteTimeout(5000);

// Sorting makes packets equal whatever order their pairs came in: mcmd=ON, addr=3 becomes "J",
// "addr=3\n", "mcmd=ON\n". The newline after each pair lets a search for a whole pair tell 4 from
// 40. For other kinds the first two raw bytes give way to the kind, so raw must hold at least two.
std::string KeyValueCanonical(const testsupport::HostPacket& packet) {
  if (!packet.IsKeyValue()) return std::string(1, packet.kind) + packet.raw.substr(2);
  std::vector<std::pair<std::string, std::string>> entries = packet.entries;
  std::sort(entries.begin(), entries.end());
  std::string canonical = "J";
  for (const auto& [key, value] : entries) canonical += key + "=" + value + "\n";
  return canonical;
}

}  // namespace

std::string Canonical(HostFormat format, std::string_view raw) {
  if (format == HostFormat::C) {
    const testsupport::CPacketCut cut = testsupport::CutCPackets(raw);
    // Comparing used with the size refuses a whole packet followed by stray bytes.
    return cut.packets.size() == 1 && cut.used == raw.size() ? std::string(raw) : std::string();
  }
  const testsupport::HostPacketCut cut = testsupport::CutHostPackets(raw);
  return cut.packets.size() == 1 && cut.used == raw.size() ? KeyValueCanonical(cut.packets[0]) : std::string();
}

HostEnd::HostEnd(HostFormat format) : format_(format) { listener_ = testsupport::ListenOnLoopback(0, port_); }

bool HostEnd::Accept(std::chrono::milliseconds timeout) {
  link_ = testsupport::AcceptWithin(listener_.get(), timeout);
  if (!link_.valid()) return false;
  // What an earlier connection left behind must not be read as this driver's greeting.
  received_.clear();
  packets_.clear();
  const Deadline deadline(timeout);
  while (received_.find('\r') == std::string::npos) {
    pollfd readable{link_.get(), POLLIN, 0};
    if (deadline.Passed()) return false;
    if (::poll(&readable, 1, deadline.PollTimeout()) <= 0) continue;
    if (testsupport::ReadAvailable(link_.get(), received_) != testsupport::ReadResult::kOpen) return false;
  }
  const size_t end = received_.find('\r');
  greeting_ = received_.substr(0, end);
  received_.erase(0, end + 1);
  // Packets may have come in the same read as the greeting. They are cut now, because poll does
  // not report bytes that were already taken from the socket.
  CutPackets();
  return true;
}

bool HostEnd::Send(std::string_view bytes) {
  return link_.valid() && testsupport::WriteAll(link_.get(), bytes, kWriteTimeout);
}

bool HostEnd::ReadNow() {
  if (!link_.valid()) return false;
  const bool open = testsupport::ReadAvailable(link_.get(), received_) == testsupport::ReadResult::kOpen;
  // Cutting comes first, so packets that arrived just before the link ended still reach packets_.
  return CutPackets() && open;
}

bool HostEnd::CutPackets() {
  if (format_ == HostFormat::C) {
    const testsupport::CPacketCut cut = testsupport::CutCPackets(received_);
    for (const auto& packet : cut.packets) packets_.push_back({packet.raw, packet.raw});
    received_.erase(0, cut.used);
    return cut.error.empty();
  }
  const testsupport::HostPacketCut cut = testsupport::CutHostPackets(received_);
  for (const auto& packet : cut.packets) packets_.push_back({packet.raw, KeyValueCanonical(packet)});
  received_.erase(0, cut.used);
  return cut.error.empty();
}

DeviceEnd::DeviceEnd(Link link) : link_(link) {
  if (link == Link::Tcp) {
    listener_ = testsupport::ListenOnLoopback(0, port_);
    return;
  }
  if (link == Link::TcpToDriver) {
    // Free now; the driver binds it when it starts. Another program taking
    // it in between shows as a driver that cannot listen.
    port_ = testsupport::UnusedLoopbackPort();
    return;
  }
  int master = -1;
  int slave = -1;
  char name[PATH_MAX] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
  testsupport::UniqueFd master_fd(master);
  testsupport::UniqueFd slave_fd(slave);
  termios settings{};
  if (::tcgetattr(slave, &settings) != 0) return;
  ::cfmakeraw(&settings);
  // Without raw mode the terminal would echo, translate line ends and hold input back until a
  // newline.
  if (::tcsetattr(slave, TCSANOW, &settings) != 0) return;
  if (!testsupport::SetCloseOnExec(master) || !testsupport::SetCloseOnExec(slave) ||
      !testsupport::SetNonBlocking(master)) {
    return;
  }
  // The members are filled only once every setting has held; an early return leaves master_
  // invalid, which is how IsReady learns of the failure.
  master_ = std::move(master_fd);
  slave_ = std::move(slave_fd);
  slave_path_ = name;
}

bool DeviceEnd::IsReady() const {
  switch (link_) {
    case Link::Pty:
      return master_.valid();
    case Link::Tcp:
      return listener_.valid();
    case Link::TcpToDriver:
      // Nothing is open in this mode until AwaitDriver connects, so the port number is all there
      // is to check.
      return port_ > 0;
  }
  return false;
}

bool DeviceEnd::AwaitDriver(std::chrono::milliseconds timeout) {
  if (link_ == Link::Pty) return master_.valid();
  if (link_ == Link::Tcp) {
    client_ = testsupport::AcceptWithin(listener_.get(), timeout);
    return client_.valid();
  }
  // The driver listens only once it has reached its host: refused
  // connections are tried again until the time-out.
  const Deadline deadline(timeout);
  // The deadline is checked after the attempt, so even a zero time-out tries once. The 20 ms pause
  // keeps refused attempts from spinning.
  for (;;) {
    client_ = testsupport::ConnectToLoopback(port_, std::chrono::milliseconds(deadline.PollTimeout()));
    if (client_.valid() || deadline.Passed()) return client_.valid();
    ::poll(nullptr, 0, 20);
  }
}

int DeviceEnd::Fd() const { return link_ == Link::Pty ? master_.get() : client_.get(); }

bool DeviceEnd::Write(std::string_view bytes) { return Fd() >= 0 && testsupport::WriteAll(Fd(), bytes, kWriteTimeout); }

bool DeviceEnd::ReadNow() {
  return Fd() >= 0 && testsupport::ReadAvailable(Fd(), received_) == testsupport::ReadResult::kOpen;
}

void DeviceEnd::GoAway() {
  // The listener and port_ stay as they are, so AwaitDriver can be called again.
  if (link_ != Link::Pty) client_.reset();
}

}  // namespace bench
