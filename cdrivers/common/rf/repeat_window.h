// The repeat window of the radio drivers: a radio remote sends every code
// several times in a row, and a code seen again while the window runs is a
// repeat, not a new press. The window is a deadline on a monotonic clock
// that the tests replace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class cRepeatWindow {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::chrono::microseconds kDefaultLength{600000};

  explicit cRepeatWindow(Now now = Clock::now) : now_(std::move(now)) {}

  // The length of the window from its next start on.
  void SetLength(std::chrono::microseconds length) { length_ = length; }
  std::chrono::microseconds Length() const { return length_; }

  void Start() { end_ = now_() + length_; }
  // Answers whether time is left on the window.
  bool Running() const { return end_.has_value() && now_() < *end_; }

 private:
  Now now_;
  std::chrono::microseconds length_ = kDefaultLength;
  std::optional<Clock::time_point> end_;
};

// The window asked for by the host's "F" command, from its level byte in
// sixtieths of a second (the top bit is ignored): below 60 n sixtieths,
// from 60 to 119 one second plus (n - 60) sixtieths, from 120 on two
// seconds. A sixtieth counts as 16666 microseconds.
std::chrono::microseconds WindowForLevel(std::uint8_t level);
