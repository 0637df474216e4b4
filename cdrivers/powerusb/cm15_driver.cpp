#include "cdrivers/powerusb/cm15_driver.h"

#include <string>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/powerusb/cm15_commands.h"
#include "cdrivers/powerusb/cm15_profile.h"
#include "cdrivers/powerusb/cm15_send.h"

namespace {

constexpr int kStartPause = 4;
constexpr int kRestartPause = 2;

int WriteStatusRequest(iCM15Port& port) {
  const std::uint8_t request[] = {kCm15StatusRequest};
  HexDump(request, sizeof request);
  return port.WriteCM15(request);
}

}  // namespace

cCM15Driver::cCM15Driver(cCM15UsbPort::Pauser pause, cRepeatWindow::Now now)
    : port_([this](const UsbMessage& message) { UsbEvent(message); }, std::move(pause)),
      receiver_(port_, std::move(now)) {}

void cCM15Driver::Initialise() { PCT.pingCount = kPingCountStart; }

void cCM15Driver::Start(int, char**) {
  auto device = std::make_unique<UsbPipeDevice>(kCM15Usb);
  if (!device->CreatePipe()) EndDriver(-1);
  device_ = device.get();
  port_.Attach(device_);
  LogDebug("About to open the CM15");
  const DeviceFailure problem{"Problem opening the device", FailureOutput::kHostLog, -1};
  OpenDeviceOrEnd(std::move(device), DeviceOpenFailures{problem, problem, problem, problem});
  // The interface needs a moment after it is opened before it answers.
  port_.Pause(kStartPause);
  if (const int written = WriteStatusRequest(port_); written != 0) {
    LogMessage("Write error at startup: " + std::to_string(written), kLogError);
  }
  LogMessage("Ready !", kLogInfo);
  PCT.portState = 3;
}

ssize_t cCM15Driver::ReadDevice(int, std::uint8_t* buffer, std::size_t size) {
  if (device_ == nullptr) return -1;
  return device_->ReadReport({buffer, size}, [this](const UsbMessage& message) { UsbEvent(message); });
}

void cCM15Driver::UsbEvent(const UsbMessage& message) {
  if (message.kind == UsbMessageKind::kUnplugged) {
    // The reader is stopped and the handle let go; the driver runs on and
    // finds the device again when it restarts the USB port.
    device_->Usb().Release();
    LogMessage("CM15 has terminated service (USB unplugged ?)", kLogError);
    return;
  }
  LogDebug(UsbReaderFailureText(kCM15Usb, message.error));
  LogMessage("USB failure on the input side. Terminating task.", kLogError);
  port_.Pause(1);
  device_->DropQueuedReports();
  CloseSerialPort();
  EndDriver(0);
}

void cCM15Driver::Idle() {
  if (--PCT.pingCount >= 0) {
    if (const int written = WriteStatusRequest(port_); written != 0) {
      LogMessage("Write error at ping: " + std::to_string(written), kLogError);
    }
    return;
  }
  PCT.pingCount = kPingCountAfterRestart;
  LogMessage("The CM15 is not responding", kLogError);
  LogMessage("Attempting to restart the USB port", kLogError);
  CloseSerialPort();
  port_.Pause(kRestartPause);
  // Without a device the driver runs on until the next restart.
  if (device_ != nullptr) device_->Open();
}

void cCM15Driver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  receiver_.CM15InputService(bytes, count);
  ServeHeldReports();
}

void cCM15Driver::ServeHeldReports() {
  while (port_.HasHeldReports()) {
    const auto report = port_.TakeHeldReport();
    HexDump(report.data(), report.size());
    receiver_.CM15InputService(report.data(), report.size());
  }
}

HostAnswer cCM15Driver::Send(HostPacket& packet) {
  int status;
  if (packet[kHostHeader] == 'N') {
    status = NinjaSend(port_, packet);
  } else if ((packet.Flags() & kFlagWireless) != 0) {
    status = normWireless(port_, packet);
  } else {
    status = CM15Send(port_, packet);
  }
  ServeHeldReports();
  return HostAnswer::Echo(status);
}

bool cCM15Driver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'R':
      ClearInterface(port_, receiver_.Firmware());
      ServeHeldReports();
      return true;
    case 'X':
      SendRaw(port_, packet);
      return true;
    default:
      return false;
  }
}
