#include "cdrivers/linkusb/plink_driver.h"

#include <algorithm>
#include <array>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/linkusb/plink_reports.h"
#include "cdrivers/linkusb/plink_send.h"

namespace {

constexpr std::chrono::milliseconds kLoopPause{1000};

}  // namespace

cPlinkDriver::cPlinkDriver(const PlinkBuild& build, cPlinkUsbPort::Pauser pause)
    : build_(build), port_(std::move(pause)), receiver_(port_) {}

void cPlinkDriver::Initialise() { PCT.pingCount = kPlinkPingCountStart; }

void cPlinkDriver::Start(int, char**) {
  auto device = std::make_unique<UsbPipeDevice>(build_.usb);
  if (!device->CreatePipe()) EndDriver(-1);
  device_ = device.get();
  port_.Attach(device_);
  LogDebug("About to open the Plink");
  const DeviceFailure problem{"Problem opening the device", FailureOutput::kHostLog, -1};
  OpenDeviceOrEnd(std::move(device), DeviceOpenFailures{problem, problem, problem, problem});
  if (WritePowerLinc(port_, PlinkStatusRequest()) != 0) {
    LogMessage("Error opening PowerLinc (2)", kLogError);
    LogMessage("Problem opening the device", kLogError);
    BailOut(-1);
  }
  PCT.portState = 0;
  LogMessage("Ready !", kLogInfo);
}

void cPlinkDriver::BeforeWait() {
  // A backlog of reports is served without the pauses, so that a burst,
  // or a departure behind it, does not wait a second per report.
  if (device_ != nullptr && device_->Pipe().HasMessages()) return;
  port_.Pause(kLoopPause);
}

ssize_t cPlinkDriver::ReadDevice(int, std::uint8_t* buffer, std::size_t size) {
  if (device_ == nullptr) return -1;
  // Room for more than one report, so a longer one shows as such.
  std::array<std::uint8_t, 64> report{};
  const ssize_t got = device_->ReadReport(report, [this](const UsbMessage& message) { UsbEvent(message); });
  if (got <= 0) return got;
  const auto count = static_cast<std::size_t>(got);
  if (count != kPlinkReportSize || size < kPlinkReportSize) {
    // Only whole reports are decoded.
    HexDump(report.data(), std::min(count, report.size()));
    LogDebug("PowerLinc - (Read) Wrong number bytes read");
    return kNothingRead;
  }
  std::copy_n(report.begin(), kPlinkReportSize, buffer);
  return static_cast<ssize_t>(kPlinkReportSize);
}

void cPlinkDriver::UsbEvent(const UsbMessage& message) {
  if (message.kind == UsbMessageKind::kUnplugged) {
    device_->DropQueuedReports();
    device_->Usb().Release();
    pnxRIP("PowerLinc has terminated service (unplugged ?)");
  }
  LogDebug(UsbReaderFailureText(build_.usb, message.error));
}

void cPlinkDriver::Idle() { PlinkPing(port_); }

void cPlinkDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  if (count != kPlinkReportSize) return;
  PlinkReport report{};
  std::copy_n(bytes, kPlinkReportSize, report.begin());
  receiver_.PlinkInputService(report);
}

HostAnswer cPlinkDriver::Send(HostPacket& packet) { return HostAnswer::Echo(PlinkSend(port_, packet)); }

bool cPlinkDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'R':
      LogMessage("Resetting the PowerLinc -- not", kLogError);
      return true;
    case 'X':
      PlinkSendRaw(port_, packet);
      return true;
    default:
      return false;
  }
}
