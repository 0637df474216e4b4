// The CM15 reached through the USB report port: the port's ways of ending
// an acknowledgement wait become the results the send routines echo.
#pragma once

#include <cstdint>
#include <span>

#include "cdrivers/common/usb_report_port.h"
#include "cdrivers/powerusb/cm15_port.h"

class cCM15UsbPort : public iCM15Port {
 public:
  explicit cCM15UsbPort(cUsbReportPort& usb) : usb_(usb) {}

  int WriteCM15(std::span<const std::uint8_t> bytes) override { return usb_.Write(bytes); }
  void BeginExchange() override { usb_.BeginExchange(); }
  int WaitForAck(int seconds) override;
  bool SettleAwaitedWrite() override { return usb_.SettleAwaitedWrite(); }
  void Pause(int seconds) override { usb_.Pause(seconds); }

 private:
  cUsbReportPort& usb_;
};
