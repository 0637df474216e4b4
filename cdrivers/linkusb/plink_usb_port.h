// The PowerLinc reached through the USB layer: every report goes to the
// interface's OUT endpoint as 8 bytes.
#pragma once

#include <functional>

#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/linkusb/plink_port.h"

class cPlinkUsbPort : public iPlinkPort {
 public:
  using Pauser = std::function<void(std::chrono::milliseconds)>;

  // `pause` defaults to sleeping until the time is up or a departure or
  // read failure is there to be taken.
  explicit cPlinkUsbPort(Pauser pause = {}) : pause_(std::move(pause)) {}

  // The device written to; until then writes fail.
  void Attach(UsbPipeDevice* device) { device_ = device; }

  int WritePowerLinc(const PlinkReport& report) override;
  void Pause(std::chrono::milliseconds length) override;

 private:
  UsbPipeDevice* device_ = nullptr;
  Pauser pause_;
};
