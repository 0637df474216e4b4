// A PowerLinc USB interface on the emulated USB bus, answering as the
// interface does: a status request gets an 8-byte status report saying
// whether the power line is up.
#pragma once

#include <atomic>
#include <cstdint>

#include "tests/support/usb/fake_usb_device.h"

class FakePowerlinc {
 public:
  explicit FakePowerlinc(std::uint16_t productId);

  testsupport::FakeUsbDevice& Device() { return device_; }
  void Plug() { device_.Plug(); }
  void Unplug() { device_.Unplug(); }
  // What the next status reports say about the power line.
  void SetLineUp(bool up) { lineUp_ = up; }

  static testsupport::Bytes StatusReport(bool lineUp);

 private:
  testsupport::FakeUsbDevice device_;
  std::atomic<bool> lineUp_{true};
};
