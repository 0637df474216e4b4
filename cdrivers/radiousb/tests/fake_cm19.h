// A CM19 on the emulated USB bus, answering as the transceiver does: every
// frame it sends on the air is acknowledged with 0xFF, a ping with 0x00.
#pragma once

#include "tests/support/usb/answering_usb_device.h"

class FakeCm19 : public testsupport::AnsweringUsbDevice {
 public:
  FakeCm19();
};
