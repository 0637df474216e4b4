/*
 * Sorts each report by its first byte and passes it to the powerline decoder or the radio
 * receiver, or answers a clock request through the port. Acknowledgements and status reports
 * refill the ping count that the driver's Idle runs down, which puts off a restart of the device.
 */
#include "cdrivers/powerusb/cm15_receive.h"

#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/powerusb/cm15_commands.h"
#include "cdrivers/powerusb/cm15_send.h"

namespace {

constexpr std::size_t kStatusReportSize = 8;
// What a report from a working interface gives back to the ping count.
constexpr short kPingCountAfterInput = 5;

}  // namespace

cCM15Receiver::cCM15Receiver(iCM15Port& port, cRepeatWindow::Now now)
    : port_(port), radio_(true, std::move(now)) {}

int cCM15Receiver::CM15InputService(const std::uint8_t* report, std::size_t count) {
  if (count == 0) return 0;
  switch (report[0]) {
    case kCm15PowerlineUpload:
      powerline_.DecodeUpload(report, count);
      return 0;
    case kCm15RadioReport:
      if (count < 2) {
        LogMessage("Radio report without its kind, dropped", kLogError);
        return 0;
      }
      // The check above keeps count - 2 from wrapping round, as it is unsigned.
      return radio_.ServeRadioFrame(report[1], report + 2, count - 2);
    case kCm15ClockRequest:
      SetClock(port_);
      return 0;
    case kCm15Ack:
      PCT.pingCount = kPingCountAfterInput;
      return 0;
    case 0x00:
    case 0x40:
    case kCm15StatusRequest:
      // StatusReport reads byte 7 without a check of its own, so only full eight-byte reports may
      // reach it.
      if (count == kStatusReportSize) {
        StatusReport(report);
        return 0;
      }
      break;
    default:
      break;
  }
  LogDebug("Unknown packet type");
  return 0;
}

void cCM15Receiver::StatusReport(const std::uint8_t* report) {
  // A last byte of 0x12 gives "b"; a low nibble other than 1 or 2 leaves the firmware already
  // known in place.
  switch (report[7] & 0x0F) {
    case 1:
      firmware_ = 'a';
      break;
    case 2:
      firmware_ = 'b';
      break;
    default:
      break;
  }
  LogDebug("Received a status update.");
  debugVal = firmware_;
  HexDump(report, kStatusReportSize);
  PCT.pingCount = kPingCountAfterInput;
}
