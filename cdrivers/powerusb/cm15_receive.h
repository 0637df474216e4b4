// Everything the CM15 interface reports: powerline uploads, radio frames,
// the clock request, lone acknowledgements and status reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/x10/radio_receiver.h"
#include "cdrivers/powerusb/cm15_port.h"
#include "cdrivers/powerusb/cm15_powerline.h"

class cCM15Receiver {
 public:
  explicit cCM15Receiver(iCM15Port& port, cRepeatWindow::Now now = cRepeatWindow::Clock::now);

  // One report as read from the interface. 0, or 7 when a security or
  // camera-mount report could not be written to the host.
  int CM15InputService(const std::uint8_t* report, std::size_t count);

  // "a" or "b" from the last status report; 0 before the first.
  char Firmware() const { return firmware_; }
  const cRadioReceiver& Radio() const { return radio_; }

 private:
  void StatusReport(const std::uint8_t* report);

  iCM15Port& port_;
  cPowerlineDecoder powerline_;
  cRadioReceiver radio_;
  char firmware_ = 0;
};
