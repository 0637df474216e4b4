// The PowerLinc reached through the USB report port: every report goes to
// the interface's OUT endpoint as 8 bytes.
#pragma once

#include <chrono>
#include <functional>

#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/common/usb_report_port.h"
#include "cdrivers/linkusb/plink_port.h"

class cPlinkUsbPort : public iPlinkPort {
 public:
  using Pauser = std::function<void(std::chrono::milliseconds)>;

  // `pause` defaults to sleeping until the time is up or a departure or
  // read failure is there to be taken.
  explicit cPlinkUsbPort(cUsbReportPort& usb, Pauser pause = {}) : usb_(usb), pause_(std::move(pause)) {}

  // The device whose departure cuts a pause short.
  void Attach(UsbPipeDevice* device) { device_ = device; }
  int WritePowerLinc(const PlinkReport& report) override { return usb_.Write(report); }
  void Pause(std::chrono::milliseconds length) override;

 private:
  cUsbReportPort& usb_;
  Pauser pause_;
  UsbPipeDevice* device_ = nullptr;
};
