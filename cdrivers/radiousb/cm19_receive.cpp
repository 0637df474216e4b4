/*
 * Sorts each transceiver report by its first byte: radio frames go to the shared parser, and the
 * rest is settled here.
 */
#include "cdrivers/radiousb/cm19_receive.h"

#include "cdrivers/common/logging.h"
#include "cdrivers/radiousb/cm19_frames.h"

// The transceiver's X10 radio reports go out without a hex dump.
cCM19Receiver::cCM19Receiver(cRepeatWindow::Now now) : radio_(false, std::move(now)) {}

int cCM19Receiver::CM19InputService(const std::uint8_t* report, std::size_t count) {
  // An empty report has no kind byte to read.
  if (count == 0) return 0;
  switch (report[0]) {
    case kRadioFrameX10:
    case kRadioFrameSecurity:
    case kRadioFrameCamera:
      return radio_.ServeRadioFrame(report[0], report + 1, count - 1);
    case kCm19Ack:
      LogDebug("Got an ACK");
      return 0;
    case kCm19PingReply:
      // 0x00 answers a ping or signals an error; clearing the flag lets one ping account for only
      // one such report.
      if (pingPending_) {
        pingPending_ = false;
      } else {
        LogDebug("Got error response for command to CM19");
      }
      return 0;
    default:
      LogDebug("Unknown RF packet type");
      return 0;
  }
}
