#include "ports/device_port.h"

#include <deque>
#include <utility>

#include "ports/device_writer.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "runtime/text.h"

namespace ports {

bool SelectsNetwork(const std::string& firstArgument) { return rt::EqualsNoCase(firstArgument, "IP"); }

std::unique_ptr<iAbstractPort> OpenDevicePort(const std::string& firstArgument, const std::string& address, int port) {
  if (SelectsNetwork(firstArgument)) return std::make_unique<cIPStreamAbstractor>(address, port);
  return std::make_unique<cSerialPortAbstractor>(firstArgument);
}

}  // namespace ports

namespace Globals {
namespace {

struct LineForPort {
  std::string bytes;
  iAbstractPort::SentAction onSent;
};

// Lines sent before the device port exists, and what they cost.
std::deque<LineForPort>& LinesWaitingForPort() {
  static std::deque<LineForPort> lines;
  return lines;
}
size_t cost_waiting_for_port = 0;

}  // namespace

std::unique_ptr<iAbstractPort> gAbstractedPort;

void SendToDevicePort(const std::string& bytes) { SendToDevicePortThen(bytes, {}); }

void SendToDevicePortThen(const std::string& bytes, iAbstractPort::SentAction onSent) {
  if (gAbstractedPort) {
    gAbstractedPort->PortSendData(bytes, std::move(onSent));
    return;
  }
  const size_t cost = ports::WaitingLineCost(bytes.size());
  if (cost > kMostCostWaitingForPort - cost_waiting_for_port) {
    ports::LogLineRefused("device port", bytes.size(),
                          "more than " + std::to_string(kMostCostWaitingForPort) +
                              " bytes would wait for the device port to open");
    return;
  }
  cost_waiting_for_port += cost;
  LinesWaitingForPort().push_back({bytes, std::move(onSent)});
}

void InstallDevicePort(std::unique_ptr<iAbstractPort> port) {
  gAbstractedPort = std::move(port);
  std::deque<LineForPort> waiting = std::exchange(LinesWaitingForPort(), {});
  cost_waiting_for_port = 0;
  for (LineForPort& line : waiting) {
    // A port may run a line's action at once, and an action may end the
    // driver's port: the rest then has nowhere to go.
    if (!gAbstractedPort) break;
    gAbstractedPort->PortSendData(line.bytes, std::move(line.onSent));
  }
}

void DropLinesWaitingForPort() {
  LinesWaitingForPort().clear();
  cost_waiting_for_port = 0;
}

}  // namespace Globals
