// A CM19 on the emulated USB bus, answering as the transceiver does: every
// frame it sends on the air is acknowledged with 0xFF, a ping with 0x00.
#pragma once

#include <atomic>

#include "tests/support/usb/fake_usb_device.h"

class FakeCm19 {
 public:
  FakeCm19();

  testsupport::FakeUsbDevice& Device() { return device_; }
  void Plug() { device_.Plug(); }
  void Unplug() { device_.Unplug(); }
  // While off, frames go unanswered.
  void SetAnswering(bool answering) { answering_ = answering; }

 private:
  testsupport::FakeUsbDevice device_;
  std::atomic<bool> answering_{true};
};
