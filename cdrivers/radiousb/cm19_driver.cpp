#include "cdrivers/radiousb/cm19_driver.h"

#include "cdrivers/common/exit.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/radiousb/cm19_frames.h"
#include "cdrivers/radiousb/cm19_profile.h"
#include "cdrivers/radiousb/cm19_send.h"

namespace {

constexpr int kInitAckSeconds = 3;

}  // namespace

cCM19Driver::cCM19Driver(cRepeatWindow::Now now)
    : port_([this](const UsbMessage& message) { UsbEvent(message); }), receiver_(std::move(now)) {}

void cCM19Driver::Initialise() { PCT.pingCount = kPingCountStart; }

void cCM19Driver::Start(int, char**) {
  auto device = std::make_unique<UsbPipeDevice>(kCM19Usb);
  if (!device->CreatePipe()) EndDriver(-1);
  device_ = device.get();
  port_.Attach(device_);
  LogDebug("About to open the CM19");
  const DeviceFailure problem{"Problem opening the device", FailureOutput::kHostLog, -1};
  OpenDeviceOrEnd(std::move(device), DeviceOpenFailures{problem, problem, problem, problem});
  LogDebug("Opened CM19, now try to init for Ninja");
  // The transceiver starts whatever the acknowledgements say: a missing one
  // is logged by the wait.
  if (WriteCM19(port_, kCm19Init1) == 0) port_.WaitForAck(kInitAckSeconds);
  if (WriteCM19(port_, kCm19Init2) == 0) port_.WaitForAck(kInitAckSeconds);
  LogMessage("Ready !", kLogInfo);
  PCT.portState = 3;
  ServeHeldReports();
}

ssize_t cCM19Driver::ReadDevice(int, std::uint8_t* buffer, std::size_t size) {
  if (device_ == nullptr) return -1;
  return device_->ReadReport({buffer, size}, [this](const UsbMessage& message) { UsbEvent(message); });
}

void cCM19Driver::UsbEvent(const UsbMessage& message) {
  if (message.kind == UsbMessageKind::kUnplugged) {
    // The reader is stopped and the handle let go; the driver runs on, its
    // writes failing, and takes the transceiver back when it is plugged in
    // again.
    device_->Usb().Release();
    LogMessage("CM19 has terminated service (USB unplugged ?)", kLogError);
    return;
  }
  LogDebug(UsbReaderFailureText(kCM19Usb, message.error));
}

void cCM19Driver::Idle() {
  if (--PCT.pingCount >= 0) {
    // Only a ping that went out has a reply to wait for.
    if (WriteCM19(port_, kCm19Ping) == 0 && PCT.monitorMode == 0) receiver_.PingSent();
    return;
  }
  LogMessage("The CM19 is not responding", kLogError);
  PCT.pingCount = kPingCountStart;
}

void cCM19Driver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  receiver_.CM19InputService(bytes, count);
  ServeHeldReports();
}

void cCM19Driver::ServeHeldReports() {
  while (port_.HasHeldReports()) {
    const auto report = port_.TakeHeldReport();
    HexDump(report.data(), report.size());
    receiver_.CM19InputService(report.data(), report.size());
  }
}

HostAnswer cCM19Driver::Send(HostPacket& packet) {
  const int status = packet[kHostHeader] == 'N' ? NinjaSend(port_, packet) : CM19Send(port_, packet);
  ServeHeldReports();
  return HostAnswer::Echo(status);
}

bool cCM19Driver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'R':
      ClearInterface(port_);
      return true;
    case 'X':
      SendRaw(port_, packet);
      return true;
    default:
      return false;
  }
}
