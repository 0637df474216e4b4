/*
 * Connects the shared USB report driver to the CM15: reports read go to the receiver, and host
 * packets go to one of three send routines. Start-up and idle periods both send a status request,
 * whose answer tells the firmware and refills the ping count. When the count runs out, the device
 * is closed and opened again.
 */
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

// The receiver keeps a reference to port_, so port_ must stay declared before receiver_ in the
// class.
cCM15Driver::cCM15Driver(cUsbReportPort::Pauser pause, cRepeatWindow::Now now)
    : cUsbReportDriver({.usb = kCM15Usb, .openingText = "About to open the CM15", .ack = kCM15Ack}, std::move(pause)),
      port_(Port()),
      receiver_(port_, std::move(now)) {}

void cCM15Driver::Initialise() { PCT.pingCount = kPingCountStart; }

void cCM15Driver::StartDevice() {
  // The interface needs a moment after it is opened before it answers.
  port_.Pause(kStartPause);
  // A failed write is only logged here, since Idle repeats the request.
  if (const int written = WriteStatusRequest(port_); written != 0) {
    LogMessage("Write error at startup: " + std::to_string(written), kLogError);
  }
  PCT.portState = 3;
}

// Queued reports are served before the device is closed, and the driver ends last.
void cCM15Driver::ReadFailed(const UsbMessage& message) {
  cUsbReportDriver::ReadFailed(message);
  LogMessage("USB failure on the input side. Terminating task.", kLogError);
  port_.Pause(1);
  // What was read before the failure still reaches the host.
  ServeQueuedReports();
  CloseRunningDevice();
  EndDriver(0);
}

void cCM15Driver::Idle() {
  // From 5, five idle calls in a row send a request and the sixth restarts the port; an answer
  // sets the count back to 5.
  if (--PCT.pingCount >= 0) {
    if (const int written = WriteStatusRequest(port_); written != 0) {
      LogMessage("Write error at ping: " + std::to_string(written), kLogError);
    }
    return;
  }
  PCT.pingCount = kPingCountAfterRestart;
  LogMessage("The CM15 is not responding", kLogError);
  LogMessage("Attempting to restart the USB port", kLogError);
  CloseRunningDevice();
  port_.Pause(kRestartPause);
  // Without a device the driver runs on until the next restart.
  if (Device() != nullptr) Device()->Open();
}

void cCM15Driver::ServeReport(const std::uint8_t* report, std::size_t count) {
  receiver_.CM15InputService(report, count);
}

// The header is tested before the flag, so an "N" packet goes to the camera mount even with the
// wireless flag set.
int cCM15Driver::SendCommand(HostPacket& packet) {
  if (packet[kHostHeader] == 'N') return NinjaSend(port_, packet);
  if ((packet.Flags() & kFlagWireless) != 0) return normWireless(port_, packet);
  return CM15Send(port_, packet);
}

// Before the first status report the firmware is 0, and ClearInterface then only logs.
void cCM15Driver::ClearDevice() { ClearInterface(port_, receiver_.Firmware()); }

void cCM15Driver::SendRawData(const HostPacket& packet) { SendRaw(port_, packet); }
