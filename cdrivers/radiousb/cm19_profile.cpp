#include "cdrivers/radiousb/cm19_profile.h"

#include <cstdint>
#include <span>

const DriverProfile kCM19Profile = [] {
  DriverProfile p = UsbDriverProfile({.tag = "CM19: ",
                                      .banner = "CM19 PNX version 2.0\r",
                                      .longestHostPacket = 62,
                                      .deviceReadSize = 100,
                                      .logTextLimit = 195,
                                      .hexDumpLimit = 59},
                                     "CM19");
  p.socketFailure.text = "CM19 could not create a socket.";
  p.resolveFailure.text = "CM19 unable to resolve host.";
  p.connectFailure.text = "CM19 unable to open the socket.";
  p.tooLongText = "Command packet too long";
  return p;
}();

const UsbDeviceTable kCM19Usb = [] {
  UsbDeviceTable t;
  t.deviceWord = "CM19";
  t.vendorId = 0x0BC7;
  t.productId = 0x0002;
  t.reportSize = 8;
  // A transceiver that misread a report is read again; it has not gone.
  t.readAgainAfterFailure = true;
  t.notFoundText = "No CM19 Found";
  t.interfaceOpenFailureText =
      "CM19 - Make sure no kernel driver holds the device and that this user may open it (udev rule)";
  t.pipeFailureText = "Cannot open the CM19 Pipe";
  t.openFailureText = "Error opening CM19 (1)";
  return t;
}();

namespace {

// The writes the CM19 answers with 0xFF: a radio frame (the first
// initialisation frame is one), the second initialisation frame and a
// camera move, however they were written. A ping is answered by its report.
bool Cm19Acknowledges(std::span<const std::uint8_t> written) {
  return !written.empty() && (written[0] == 0x20 || written[0] == 0x80 || written[0] == 0x14);
}

}  // namespace

// A frame's acknowledgement (0xFF); a missing one is logged and the send
// goes on.
const UsbAckRules kCM19Ack = {
    .ackByte = 0xFF,
    .acknowledges = Cm19Acknowledges,
    .otherReport = {"Failed to get the ack", true},
    .timeout = {"No ack received for command to CM19", false},
    .noPipe = {"Received undocumented error during wait for ack", false},
    .ended = {"Unspecified error waiting for ack", true},
};
