// A CM15 on the emulated USB bus, answering as the interface does: every
// powerline and radio command is acknowledged with 0x55, a status request
// gets an 8-byte status report naming the firmware.
#pragma once

#include "tests/support/usb/answering_usb_device.h"

class FakeCm15 : public testsupport::AnsweringUsbDevice {
 public:
  // Firmware letter of the status report: "a" or "b".
  explicit FakeCm15(char firmware = 'b');

  static testsupport::Bytes StatusReport(char firmware);
};
