/*
 * Joins the running USB device to the acknowledgement port and routes what arrives. Start installs
 * the device and attaches the port to it before StartDevice runs. Reports given to DeviceInput are
 * offered to the port first, while those the port meets during its own waits come back through
 * ServeMetReport, already sorted; both end in ServeReport. Departures and read failures, whether
 * from a read or a wait, go through UsbEvent.
 */
#include "cdrivers/common/usb_report_driver.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"

// settings_ is declared before port_, so the copy exists when its ack rules are read. The handlers
// hold `this`, so the object must stay where it was built.
cUsbReportDriver::cUsbReportDriver(const UsbDriverSettings& settings, cUsbReportPort::Pauser pause)
    : settings_(settings),
      port_(
          settings_.ack, [this](std::span<const std::uint8_t> report) { ServeMetReport(report); },
          [this](const UsbMessage& message) { UsbEvent(message); }, std::move(pause)) {}

void cUsbReportDriver::Start(int, char**) {
  auto device = std::make_unique<UsbPipeDevice>(Usb());
  if (!device->CreatePipe()) EndDriver(-1);
  // Taken before ownership moves away below; device_ never owns what it points to.
  device_ = device.get();
  port_.Attach(device_);
  LogDebug(settings_.openingText);
  const DeviceFailure problem{"Problem opening the device", FailureOutput::kHostLog, -1};
  OpenDeviceOrEnd(std::move(device), DeviceOpenFailures{problem, problem, problem, problem});
  StartDevice();
  LogMessage("Ready !", kLogInfo);
}

ssize_t cUsbReportDriver::ReadDevice(int, std::uint8_t* buffer, std::size_t size) {
  return ReadReport({buffer, size});
}

ssize_t cUsbReportDriver::ReadReport(std::span<std::uint8_t> buffer) {
  if (Device() == nullptr) return -1;
  return Device()->ReadReport(buffer, [this](const UsbMessage& message) { UsbEvent(message); });
}

void cUsbReportDriver::UsbEvent(const UsbMessage& message) {
  // The reports that came before the news have reached the host already:
  // every report is served as it is taken.
  if (message.kind == UsbMessageKind::kUnplugged) {
    DeviceLeft();
  } else {
    ReadFailed(message);
  }
}

void cUsbReportDriver::DeviceLeft() {
  // The reader is stopped and the handle let go; the hotplug watch takes
  // the interface again when it comes back.
  Device()->Usb().Release();
  LogMessage(std::string(Usb().deviceWord) + " has terminated service (USB unplugged ?)", kLogError);
}

void cUsbReportDriver::ReadFailed(const UsbMessage& message) { LogDebug(UsbReaderFailureText(Usb(), message.error)); }

void cUsbReportDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  // No arrival number goes along, so the port counts the report as newer than the awaited write.
  if (port_.TakeAcknowledgement({bytes, count})) return;
  ServeReport(bytes, count);
}

void cUsbReportDriver::ServeMetReport(std::span<const std::uint8_t> report) {
  HexDump(report);
  ServeReport(report.data(), report.size());
}

void cUsbReportDriver::ServeQueuedReports() {
  if (Device() == nullptr) return;
  std::array<std::uint8_t, 256> report{};
  for (;;) {
    // A timeout of 0 takes only what is already queued, so the loop cannot wait for new input.
    const UsbMessage message = Device()->ReadWithin(report, 0);
    if (message.kind != UsbMessageKind::kReport) {
      // Reports may be queued behind such news, so the loop goes on without calling UsbEvent.
      if (message.kind == UsbMessageKind::kUnplugged || message.kind == UsbMessageKind::kReadFailed) continue;
      return;
    }
    const std::size_t count = std::min(message.count, report.size());
    HexDump(report.data(), count);
    DeviceInput(report.data(), count);
  }
}

HostAnswer cUsbReportDriver::Send(HostPacket& packet) { return HostAnswer::Echo(SendCommand(packet)); }

bool cUsbReportDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'R':
      ClearDevice();
      return true;
    case 'X':
      SendRawData(packet);
      return true;
    default:
      return false;
  }
}
