// Log lines of the TCP port's open wait, whose tick counts vary from run to
// run: each count is checked against a range and written as "N", and the
// device's port, unknown when a table is written, stands as "PORT".
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ports/tests/host_session.h"

namespace portstest {

// The tick count in a "... after N ticks." line, and the line with N
// written as "N"; -1 and the line unchanged when it has none.
inline std::pair<long, std::string> SplitTicks(const std::string& text) {
  static const std::regex ticks(" after ([0-9]+) ticks\\.$");
  std::smatch match;
  if (!std::regex_search(text, match, ticks)) return {-1, text};
  return {std::stol(match[1].str()), std::regex_replace(text, ticks, " after N ticks.")};
}

// Lines with their tick counts replaced, checking each count against
// [at_least, below).
inline std::vector<LogLine> WithTicksChecked(const std::vector<LogLine>& lines, long at_least, long below) {
  std::vector<LogLine> out;
  for (const auto& line : lines) {
    const auto [count, text] = SplitTicks(line.text);
    if (count >= 0) {
      EXPECT_GE(count, at_least) << line.text;
      EXPECT_LT(count, below) << line.text;
    }
    out.push_back({line.level, text});
  }
  return out;
}

// The lines with "PORT" replaced by `port`.
inline std::vector<LogLine> WithPort(std::vector<LogLine> lines, int port) {
  for (auto& line : lines) line.text = std::regex_replace(line.text, std::regex("PORT"), std::to_string(port));
  return lines;
}

// Ticks that a stepping clock of five seconds a reading may run past a
// wait: twenty readings.
inline constexpr long kReadingsOfSlack = 20 * 5 * 60;

inline const LogLine kPortIsOpen{2, "port is open"};

inline LogLine OpenFailure(int level) { return {level, "IP Open  to 127.0.0.1:PORT failed."}; }

}  // namespace portstest
