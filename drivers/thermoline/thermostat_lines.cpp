/*
 * Splits a received thermostat line into name and value and builds the clock line, in two
 * functions that keep no state and neither expect nor add a carriage return.
 */
#include "drivers/thermoline/thermostat_lines.h"

#include <cstdio>

namespace thermoline {

NameValue SplitNameValue(std::string_view line) {
  const size_t first = line.find('=');
  if (first == std::string_view::npos) return {std::string(line), {}};
  const std::string_view rest = line.substr(first + 1);
  // Without a second "=" the search yields npos, and substr then takes everything to the end.
  return {std::string(line.substr(0, first)), std::string(rest.substr(0, rest.find('=')))};
}

std::string ClockLine(int hour, int minute) {
  const bool afternoon = hour > 12;
  char text[32];
  std::snprintf(text, sizeof text, "time=%d:%02d%s", afternoon ? hour - 12 : hour, minute, afternoon ? "p" : "a");
  return text;
}

}  // namespace thermoline
