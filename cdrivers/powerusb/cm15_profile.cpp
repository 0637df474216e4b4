#include "cdrivers/powerusb/cm15_profile.h"

const DriverProfile kCM15Profile = [] {
  DriverProfile p;
  p.tag = "CM15: ";
  p.banner = "CM15 PNX version 2.0\r";
  p.systemLogIdent = "CM15";
  p.socketFailure = {"CM15 could not create a socket.", 2};
  p.resolveFailure = {"CM15 unable to resolve host.", 3};
  p.connectFailure = {"CM15 unable to open the UM socket.", 4};
  p.longestHostPacket = 126;
  p.tooLongText = "Command packet too long...";
  p.deviceReadSize = 100;
  p.hexDumpLimit = 254;
  p.hexDumpStampsDebugVal = true;
  // poll(2) fails only with -1, which the driver also ends with.
  p.waitFailed = DriverEnd{"Return code from select: -1", true, -1};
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
  return t;
}();
