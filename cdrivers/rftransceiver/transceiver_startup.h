// How the transceiver is brought up: a reset, a pause while it restarts
// (what it sends meanwhile is left over from before and is dropped), then
// "get status" and "start receiver". Only then does it report what it
// hears. The transceiver reads every byte as part of a length-prefixed
// command, so nothing else may be written to it first.
//
// The pause is a deadline on the driver's clock, not a sleep: the loop
// keeps serving the host and asks Due() at every turn.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "cdrivers/common/rf/repeat_window.h"

// A transceiver command: length 0x0D, then thirteen bytes (type 0,
// subtype 0, sequence, command, nine bytes of 0 but for the mode byte of
// "get status").
using TransceiverCommand = std::array<std::uint8_t, 14>;

inline constexpr TransceiverCommand kTransceiverReset = {0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr TransceiverCommand kTransceiverGetStatus = {0x0D, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr TransceiverCommand kTransceiverStartReceiver = {0x0D, 0, 0, 3, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class cTransceiverStartup {
 public:
  // The transceiver wants at least 50 ms and restarts within 9 s; half a
  // second is what it is usually given.
  static constexpr std::chrono::milliseconds kResetPause{500};

  explicit cTransceiverStartup(cRepeatWindow::Now now) : now_(std::move(now)) {}

  // The reset was written: the pause starts now.
  void ResetSent() { pauseEnd_ = now_() + kResetPause; }
  // Between the reset and the end of the pause: device bytes are dropped.
  bool Pausing() const { return pauseEnd_.has_value(); }
  // The pause has run out: answers true once, and the transceiver is then
  // to be asked for its status and started.
  bool Due();
  // Time left of the pause (0 when it has run out or none runs).
  std::chrono::milliseconds Left() const;

 private:
  cRepeatWindow::Now now_;
  std::optional<cRepeatWindow::Clock::time_point> pauseEnd_;
};
