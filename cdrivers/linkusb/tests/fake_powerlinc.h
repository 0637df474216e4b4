// A PowerLinc USB interface on the emulated USB bus, answering as the
// interface does: a status request gets an 8-byte status report saying
// whether the power line is up.
#pragma once

#include <atomic>
#include <cstdint>

#include "tests/support/usb/answering_usb_device.h"

class FakePowerlinc : public testsupport::AnsweringUsbDevice {
 public:
  explicit FakePowerlinc(std::uint16_t productId);

  // What the next status reports say about the power line.
  void SetLineUp(bool up) { lineUp_ = up; }

  static testsupport::Bytes StatusReport(bool lineUp);

 private:
  std::atomic<bool> lineUp_{true};
};
