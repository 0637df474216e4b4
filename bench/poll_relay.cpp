#include "bench/poll_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include "tests/support/fd_io.h"
#include "tests/support/host_packets.h"
#include "tests/support/loopback.h"
#include "tests/support/unique_fd.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using testsupport::EncodeKeyValue;
using testsupport::ReadResult;
using testsupport::UniqueFd;

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Host packets in: each key/value command becomes "<addr>=<Valu>\r" for the
// device and its acknowledgement for the host.
bool RelayHostPackets(std::string& from_host, int host, int device) {
  const testsupport::HostPacketCut cut = testsupport::CutHostPackets(from_host);
  from_host.erase(0, cut.used);
  for (const auto& packet : cut.packets) {
    if (!packet.IsKeyValue()) continue;
    const std::string line = LowerCase(packet.Key("addr")) + "=" + packet.Key("Valu") + "\r";
    if (!testsupport::WriteAll(device, line, 5s)) return false;
    if (!testsupport::WriteAll(host, EncodeKeyValue({{"mcmd", "ACK"}, {"PkID", packet.Key("PkID")}}), 5s)) {
      return false;
    }
  }
  return cut.error.empty();
}

// Device lines in: each "name=value" becomes its report for the host.
bool RelayDeviceLines(std::string& from_device, int host) {
  for (size_t end = from_device.find('\r'); end != std::string::npos; end = from_device.find('\r')) {
    std::string line = from_device.substr(0, end);
    from_device.erase(0, end + 1);
    if (!line.empty() && line[0] == '\n') line.erase(0, 1);
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string report = EncodeKeyValue(
        {{"mcmd", "SetValue"}, {"Valu", line.substr(equals + 1)}, {"UpDt", "True"}, {"addr", line.substr(0, equals)}});
    if (!testsupport::WriteAll(host, report, 5s)) return false;
  }
  return true;
}

}  // namespace

int RunPollRelay(int hostPort, const std::string& devicePath) {
  UniqueFd host = testsupport::ConnectToLoopback(hostPort, 5s);
  UniqueFd device(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!host.valid() || !device.valid()) return 1;
  termios settings{};
  if (::tcgetattr(device.get(), &settings) != 0) return 1;
  ::cfmakeraw(&settings);
  ::cfsetspeed(&settings, B9600);
  if (::tcsetattr(device.get(), TCSANOW, &settings) != 0) return 1;
  if (!testsupport::WriteAll(host.get(), "relay:bench\r", 5s)) return 1;

  std::string from_host;
  std::string from_device;
  for (;;) {
    pollfd fds[2] = {{host.get(), POLLIN, 0}, {device.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[0].revents != 0) {
      if (testsupport::ReadAvailable(host.get(), from_host) == ReadResult::kEndOfStream) return 0;
      if (!RelayHostPackets(from_host, host.get(), device.get())) return 1;
    }
    if (fds[1].revents != 0) {
      if (testsupport::ReadAvailable(device.get(), from_device) == ReadResult::kEndOfStream) return 1;
      if (!RelayDeviceLines(from_device, host.get())) return 1;
    }
  }
}

}  // namespace bench
