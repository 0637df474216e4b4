// The thermostat's line protocol on its own, free of any port or host
// socket: splitting a line into name and value, and the texts of the lines
// the driver sends.
//
// Lines are ASCII name=value pairs ended by a carriage return; the device
// may end a line with carriage return plus line feed instead (the shared
// rt::LineReader cuts them with its carriage-return rules).
#pragma once

#include <string>
#include <string_view>

namespace thermoline {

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
