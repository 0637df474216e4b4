// The CM19 reached through the USB report port: each frame is an exchange
// of its own, and the port's wait logs every way it ends.
#pragma once

#include <cstdint>
#include <span>

#include "cdrivers/common/usb_report_port.h"
#include "cdrivers/radiousb/cm19_port.h"

class cCM19UsbPort : public iCM19Port {
 public:
  explicit cCM19UsbPort(cUsbReportPort& usb) : usb_(usb) {}

  int WriteCM19(std::span<const std::uint8_t> bytes) override { return usb_.Write(bytes); }
  void WaitForAck(int seconds) override {
    usb_.BeginExchange();
    usb_.WaitForAck(seconds);
  }

 private:
  cUsbReportPort& usb_;
};
