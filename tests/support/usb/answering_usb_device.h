// An interface on the emulated USB bus that answers every OUT report by
// its own rules (the reports it sends back for it), until it is told to go
// quiet. The fakes of the USB drivers' interfaces are its rules.
#pragma once

#include <atomic>
#include <cstdint>

#include "tests/support/usb/fake_usb_device.h"

namespace testsupport {

class AnsweringUsbDevice {
 public:
  AnsweringUsbDevice(std::uint16_t vendorId, std::uint16_t productId, FakeUsbDevice::Responder answers);

  FakeUsbDevice& Device() { return device_; }
  void Plug() { device_.Plug(); }
  void Unplug() { device_.Unplug(); }
  // While off, what is written goes unanswered (a busy or hung interface).
  void SetAnswering(bool answering) { answering_ = answering; }

 private:
  FakeUsbDevice device_;
  std::atomic<bool> answering_{true};
};

}  // namespace testsupport
