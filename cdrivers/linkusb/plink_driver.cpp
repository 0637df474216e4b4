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

// The PowerLinc acknowledges nothing: its reports are never awaited.
cPlinkDriver::cPlinkDriver(const PlinkBuild& build, cPlinkUsbPort::Pauser pause)
    : cUsbReportDriver({.usb = build.usb, .openingText = "About to open the Plink", .ack = {}}),
      build_(build),
      port_(Port(), std::move(pause)),
      receiver_(port_) {}

void cPlinkDriver::Initialise() { PCT.pingCount = kPlinkPingCountStart; }

void cPlinkDriver::StartDevice() {
  port_.Attach(Device());
  if (WritePowerLinc(port_, PlinkStatusRequest()) != 0) {
    LogMessage("Error opening PowerLinc (2)", kLogError);
    LogMessage("Problem opening the device", kLogError);
    BailOut(-1);
  }
  PCT.portState = 0;
}

void cPlinkDriver::BeforeWait() {
  // A backlog of reports is served without the pauses, so that a burst,
  // or a departure behind it, does not wait a second per report.
  if (Device() != nullptr && Device()->Pipe().HasMessages()) return;
  port_.Pause(kLoopPause);
}

ssize_t cPlinkDriver::ReadDevice(int, std::uint8_t* buffer, std::size_t size) {
  // Room for more than one report, so a longer one shows as such.
  std::array<std::uint8_t, 64> report{};
  const ssize_t got = ReadReport(report);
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

void cPlinkDriver::DeviceLeft() {
  Device()->DropQueuedReports();
  Device()->Usb().Release();
  pnxRIP("PowerLinc has terminated service (unplugged ?)");
}

void cPlinkDriver::Idle() { PlinkPing(port_); }

void cPlinkDriver::ServeReport(const std::uint8_t* bytes, std::size_t count) {
  if (count != kPlinkReportSize) return;
  PlinkReport report{};
  std::copy_n(bytes, kPlinkReportSize, report.begin());
  receiver_.PlinkInputService(report);
}

int cPlinkDriver::SendCommand(HostPacket& packet) { return PlinkSend(port_, packet); }

void cPlinkDriver::ClearDevice() { LogMessage("Resetting the PowerLinc -- not", kLogError); }

void cPlinkDriver::SendRawData(const HostPacket& packet) { PlinkSendRaw(port_, packet); }
