// The thermostat's line protocol on its own, free of any port or host
// socket: cutting the device's byte stream into lines, splitting a line into
// name and value, and the texts of the lines the driver sends.
//
// Lines are ASCII name=value pairs ended by a carriage return; the device
// may end a line with carriage return plus line feed instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace thermoline {

// Cuts the device's byte stream into lines, however the bytes are split
// across reads. A line feed that follows a line's carriage return is part of
// that line end, also when it arrives in the next read.
class LineFramer {
 public:
  // Text without a line end that the framer holds before it gives up on it.
  static constexpr size_t kMaxPendingBytes = 4096;

  // Appends `bytes` and answers every line completed by them, in order,
  // without their line ends.
  std::vector<std::string> Add(std::string_view bytes);

  // Text received and not yet ended by a carriage return.
  const std::string& Pending() const { return pending_; }

  // Bytes dropped by the last Add because the pending text outgrew
  // kMaxPendingBytes without a line end (0 when nothing was dropped).
  size_t Dropped() const { return dropped_; }

 private:
  std::string pending_;
  bool after_carriage_return_ = false;
  size_t dropped_ = 0;
};

// One received line: the text before the first "=", and the text between
// the first and the second "=" (anything after a second "=" is dropped).
// A line without "=" is all name and has an empty value.
struct NameValue {
  std::string name;
  std::string value;
};
NameValue SplitNameValue(std::string_view line);

// The clock line the device expects ("time=1:05p"): the hour has no leading
// zero and the minute always two digits. Hours above 12 count from 1 with
// "p"; every other hour is sent as it is with "a", so 12:30 is "12:30a" and
// 00:07 is "0:07a". The device adds 12 to a "p" hour, which is why noon
// must not carry "p".
std::string ClockLine(int hour, int minute);

}  // namespace thermoline
