/*
 * Connects the shared USB report driver to the CM19's send and receive routines. Host packets go
 * out through port_, and incoming reports go to receiver_. The two meet in the ping, where the
 * idle step tells the receiver to expect a reply, so that a later 0x00 report is read as the
 * answer and not as an error.
 */
#include "cdrivers/radiousb/cm19_driver.h"

#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/radiousb/cm19_frames.h"
#include "cdrivers/radiousb/cm19_profile.h"
#include "cdrivers/radiousb/cm19_send.h"

namespace {

constexpr int kInitAckSeconds = 3;

}  // namespace

cCM19Driver::cCM19Driver(cRepeatWindow::Now now)
    : cUsbReportDriver({.usb = kCM19Usb, .openingText = "About to open the CM19", .ack = kCM19Ack}),
      receiver_(std::move(now)) {}

void cCM19Driver::Initialise() { PCT.pingCount = kPingCountStart; }

void cCM19Driver::StartDevice() {
  LogDebug("Opened CM19, now try to init for Ninja");
  // The transceiver starts whatever the acknowledgements say: a missing one
  // is logged by the wait.
  if (WriteCM19(port_, kCm19Init1) == 0) port_.WaitForAck(kInitAckSeconds);
  if (WriteCM19(port_, kCm19Init2) == 0) port_.WaitForAck(kInitAckSeconds);
  PCT.portState = 3;
}

void cCM19Driver::Idle() {
  // From 4, four calls ping and leave 3, 2, 1 and 0; the next reaches -1, logs the error and
  // starts the count again. WriteCM19 also returns 0 in monitor mode without writing, hence the
  // separate mode check.
  if (--PCT.pingCount >= 0) {
    // Only a ping that went out has a reply to wait for.
    if (WriteCM19(port_, kCm19Ping) == 0 && PCT.monitorMode == 0) receiver_.PingSent();
    return;
  }
  LogMessage("The CM19 is not responding", kLogError);
  PCT.pingCount = kPingCountStart;
}

void cCM19Driver::ServeReport(const std::uint8_t* report, std::size_t count) {
  receiver_.CM19InputService(report, count);
}

int cCM19Driver::SendCommand(HostPacket& packet) {
  return packet[kHostHeader] == 'N' ? NinjaSend(port_, packet) : CM19Send(port_, packet);
}

void cCM19Driver::ClearDevice() { ClearInterface(port_); }

void cCM19Driver::SendRawData(const HostPacket& packet) { SendRaw(port_, packet); }
