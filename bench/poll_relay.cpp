#include "bench/poll_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <string>

#include "tests/support/c_host_packets.h"
#include "tests/support/fd_io.h"
#include "tests/support/host_packets.h"
#include "tests/support/loopback.h"
#include "tests/support/unique_fd.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using testsupport::ReadResult;
using testsupport::UniqueFd;

// Whole host packets at the front of `bytes`: how many bytes they take.
size_t WholePackets(HostFormat format, const std::string& bytes, size_t& count) {
  if (format == HostFormat::C) {
    const auto cut = testsupport::CutCPackets(bytes);
    count = cut.packets.size();
    return cut.used;
  }
  const auto cut = testsupport::CutHostPackets(bytes);
  count = cut.packets.size();
  return cut.used;
}

// A C driver's log packet (level 2) holding `text`.
std::string LogPacket(const std::string& text) {
  return "L" + std::string(1, static_cast<char>(text.size() + 3)) + "\x02" + text;
}

UniqueFd OpenDevice(const DriverRow& row, const std::string& devicePath, int devicePort) {
  if (row.link == Link::Tcp) return testsupport::ConnectToLoopback(devicePort, 5s);
  if (row.link == Link::TcpToDriver) {
    // Like the driver: listen on the given port for the device.
    int bound = 0;
    const UniqueFd listener = testsupport::ListenOnLoopback(devicePort, bound);
    return listener.valid() ? testsupport::AcceptWithin(listener.get(), 5s) : UniqueFd();
  }
  UniqueFd device(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios settings{};
  if (!device.valid() || ::tcgetattr(device.get(), &settings) != 0) return UniqueFd();
  ::cfmakeraw(&settings);
  ::cfsetspeed(&settings, B9600);
  if (::tcsetattr(device.get(), TCSANOW, &settings) != 0) return UniqueFd();
  return device;
}

}  // namespace

int RunPollRelay(const DriverRow& row, int hostPort, const std::string& devicePath, int devicePort) {
  UniqueFd host = testsupport::ConnectToLoopback(hostPort, 5s);
  // Greeted first, as a driver does: the bench reaches a device that
  // connects to a listening driver only after the greeting.
  if (!host.valid() || !testsupport::WriteAll(host.get(), "relay:bench\r", 5s)) return 1;
  UniqueFd device = OpenDevice(row, devicePath, devicePort);
  if (!device.valid()) return 1;
  if (!row.readyAtHost.empty()) {
    // As a C driver's log packet, so the bench's wait for it is the same.
    if (!testsupport::WriteAll(host.get(), LogPacket(row.readyAtHost), 5s)) return 1;
  }
  if (!row.readyAtDevice.empty() && !testsupport::WriteAll(device.get(), row.readyAtDevice, 5s)) return 1;

  std::string fromHost;
  std::string fromDevice;
  size_t setUpDone = 0;
  int commands = 0;
  int reports = 0;
  // The acknowledgement waiting for the device's completion bytes.
  std::string pendingCompletion;
  std::string pendingAck;
  for (;;) {
    pollfd fds[2] = {{host.get(), POLLIN, 0}, {device.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[0].revents != 0) {
      if (testsupport::ReadAvailable(host.get(), fromHost) == ReadResult::kEndOfStream) return 0;
      size_t count = 0;
      fromHost.erase(0, WholePackets(row.format, fromHost, count));
      for (size_t i = 0; i < count; ++i) {
        // The row's set-up commands come first; each is answered as done.
        if (setUpDone < row.setUp.size()) {
          if (!testsupport::WriteAll(host.get(), LogPacket(row.setUp[setUpDone++].doneAtHost), 5s)) return 1;
          continue;
        }
        const Command command = row.command(commands++ % row.sequenceModulo);
        const std::string& bytes = command.relayAtDevice.empty() ? command.atDevice : command.relayAtDevice;
        if (!testsupport::WriteAll(device.get(), bytes, 5s)) return 1;
        if (command.completion.empty()) {
          if (!command.ackAtHost.empty() && !testsupport::WriteAll(host.get(), command.ackAtHost, 5s)) return 1;
        } else {
          pendingCompletion = command.completion;
          pendingAck = command.ackAtHost;
        }
      }
    }
    if (fds[1].revents != 0) {
      if (testsupport::ReadAvailable(device.get(), fromDevice) == ReadResult::kEndOfStream) return 1;
      if (!pendingCompletion.empty()) {
        const size_t at = fromDevice.find(pendingCompletion);
        if (at != std::string::npos) {
          fromDevice.erase(0, at + pendingCompletion.size());
          pendingCompletion.clear();
          if (!testsupport::WriteAll(host.get(), pendingAck, 5s)) return 1;
        }
      }
      if (row.report) {
        const Report report = row.report(reports % row.sequenceModulo);
        const size_t at = fromDevice.find(report.fromDevice);
        if (at != std::string::npos) {
          fromDevice.erase(0, at + report.fromDevice.size());
          ++reports;
          if (!testsupport::WriteAll(host.get(), report.atHost, 5s)) return 1;
        }
      }
    }
  }
}

}  // namespace bench
