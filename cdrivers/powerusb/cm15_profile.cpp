#include "cdrivers/powerusb/cm15_profile.h"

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

// A report other than the acknowledgement means the interface is busy with
// traffic of its own.
const UsbAckRules kCM15Ack = {.ackByte = 0x55,
                              .otherReport = {"Failed to get the ack, CM15 busy", true},
                              .timeout = {"Timeout waiting for ack for command.", false},
                              .noPipe = {"Return code from select: -1", true},
                              .ended = {"Unspecified error waiting for ack", false}};
