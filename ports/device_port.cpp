#include "ports/device_port.h"

#include <utility>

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

std::unique_ptr<iAbstractPort> gAbstractedPort;

void SendToDevicePort(const std::string& bytes) { SendToDevicePortThen(bytes, {}); }

void SendToDevicePortThen(const std::string& bytes, iAbstractPort::SentAction onSent) {
  if (gAbstractedPort) gAbstractedPort->PortSendData(bytes, std::move(onSent));
}

}  // namespace Globals
