// Everything the CM19 transceiver reports: X10 radio, security and
// camera-mount frames (the radio parsers shared with the CM15 driver),
// acknowledgements, and the answer to a ping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/x10/radio_receiver.h"

class cCM19Receiver {
 public:
  explicit cCM19Receiver(cRepeatWindow::Now now = cRepeatWindow::Clock::now);

  // One report as read from the transceiver. 0, or kRadioReportNotWritten
  // when a security or camera-mount report could not be written to the
  // host.
  int CM19InputService(const std::uint8_t* report, std::size_t count);

  // A ping went out: its 0x00 reply is expected.
  void PingSent() { pingPending_ = true; }
  bool PingPending() const { return pingPending_; }
  const cRadioReceiver& Radio() const { return radio_; }

 private:
  cRadioReceiver radio_;
  bool pingPending_ = false;
};
