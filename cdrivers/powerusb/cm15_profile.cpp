#include "cdrivers/powerusb/cm15_profile.h"

#include <cstdint>
#include <span>

const DriverProfile kCM15Profile = [] {
  DriverProfile p = UsbDriverProfile({.tag = "CM15: ",
                                      .banner = "CM15 PNX version 2.0\r",
                                      .longestHostPacket = 126,
                                      .deviceReadSize = 100,
                                      .logTextLimit = 195,
                                      .hexDumpLimit = 254},
                                     "CM15");
  p.socketFailure.text = "CM15 could not create a socket.";
  p.resolveFailure.text = "CM15 unable to resolve host.";
  p.connectFailure.text = "CM15 unable to open the UM socket.";
  p.tooLongText = "Command packet too long...";
  p.hexDumpStampsDebugVal = true;
  // The failed wait's result is the exit status (poll(2) fails with -1).
  p.waitFailed = DriverEnd{"Return code from select: %d", DeviceClose::kAfterPause, {}, -1};
  return p;
}();

const UsbDeviceTable kCM15Usb = [] {
  UsbDeviceTable t;
  t.deviceWord = "CM15";
  t.vendorId = 0x0BC7;
  t.productId = 0x0001;
  t.reportSize = 8;
  t.notFoundText = "No CM15 Found";
  t.interfaceOpenFailureText =
      "CM15 - Make sure no kernel driver holds the device and that this user may open it (udev rule)";
  t.releasedSystemLogText = "Released USB: NO ERROR";
  t.pipeFailureText = "Cannot open the CM15 Pipe";
  t.openFailureText = "Error opening CM15 (1)";
  return t;
}();

namespace {

// The writes the CM15 answers with 0x55: a powerline address, function or
// extended code, a radio command (not a camera move) and the clock answer,
// however they were written (raw data from the host included). A status
// request is answered by its report.
bool Cm15Acknowledges(std::span<const std::uint8_t> written) {
  if (written.empty()) return false;
  switch (written[0]) {
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x9B:
      return true;
    case 0xEB:
      return written.size() > 1 && written[1] == 0x20;
    default:
      return false;
  }
}

}  // namespace

// A report other than the acknowledgement means the interface is busy with
// traffic of its own.
const UsbAckRules kCM15Ack = {.ackByte = 0x55,
                              .acknowledges = Cm15Acknowledges,
                              .otherReport = {"Failed to get the ack, CM15 busy", true},
                              .timeout = {"Timeout waiting for ack for command.", false},
                              .noPipe = {"Return code from select: -1", true},
                              .ended = {"Unspecified error waiting for ack", false}};
