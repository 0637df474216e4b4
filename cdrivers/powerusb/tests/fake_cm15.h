// A CM15 on the emulated USB bus, answering as the interface does: every
// powerline and radio command is acknowledged with 0x55, a status request
// gets an 8-byte status report naming the firmware.
#pragma once

#include <atomic>
#include <cstdint>

#include "tests/support/usb/fake_usb_device.h"

class FakeCm15 {
 public:
  // Firmware letter of the status report: "a" or "b".
  explicit FakeCm15(char firmware = 'b');

  testsupport::FakeUsbDevice& Device() { return device_; }
  void Plug() { device_.Plug(); }
  void Unplug() { device_.Unplug(); }
  // While off, commands go unanswered (a busy or hung interface).
  void SetAnswering(bool answering) { answering_ = answering; }

  static testsupport::Bytes StatusReport(char firmware);

 private:
  testsupport::FakeUsbDevice device_;
  std::atomic<bool> answering_{true};
  char firmware_;
};
