/*
 * Chooses a network or serial port from the first argument and routes outgoing lines to the one
 * installed port. While no port is set, lines and their actions collect in a list bounded by cost.
 * Installing a port hands it that list, and later lines go straight to it.
 */
#include "ports/device_port.h"

#include <utility>

#include "ports/device_writer.h"
#include "ports/port_profile.h"
#include "ports/waiting_lines.h"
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

// Lines sent before the device port exists.
ports::WaitingLines& LinesWaitingForPort() {
  static ports::WaitingLines lines;
  return lines;
}

}  // namespace

std::unique_ptr<iAbstractPort> gAbstractedPort;

void SendToDevicePort(const std::string& bytes) { SendToDevicePortThen(bytes, {}); }

void SendToDevicePortThen(const std::string& bytes, iAbstractPort::SentAction onSent) {
  if (gAbstractedPort) {
    gAbstractedPort->PortSendData(bytes, std::move(onSent));
    return;
  }
  ports::WaitingLines& waiting = LinesWaitingForPort();
  // Compares with the room left, so adding a large cost to the total cannot overflow; this relies
  // on Cost() staying within the limit.
  if (ports::WaitingLines::CostOf(bytes.size(), onSent) > kMostCostWaitingForPort - waiting.Cost()) {
    // Headed as the driver's other lines about its device are.
    ports::LogLineRefused(ports::ActivePortProfile().serial.failurePrefix + "device port", bytes.size(),
                          "more than " + std::to_string(kMostCostWaitingForPort) +
                              " bytes would wait for the device port to open");
    return;
  }
  waiting.Push(bytes, std::move(onSent));
}

void InstallDevicePort(std::unique_ptr<iAbstractPort> port) {
  gAbstractedPort = std::move(port);
  // The port is already set here because a waiting line's action may run at once and send more.
  // The exchange empties the list first, so no line is handed over twice.
  gAbstractedPort->PortSendWaiting(std::exchange(LinesWaitingForPort(), {}));
}

void DropLinesWaitingForPort() { LinesWaitingForPort().Clear(); }

}  // namespace Globals
