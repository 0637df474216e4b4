#include "drivers/thermoline/thermostat_lines.h"

#include <cstdio>

namespace thermoline {

std::vector<std::string> LineFramer::Add(std::string_view bytes) {
  std::vector<std::string> lines;
  dropped_ = 0;
  for (const char c : bytes) {
    const bool line_feed_of_line_end = c == '\n' && after_carriage_return_;
    after_carriage_return_ = c == '\r';
    if (line_feed_of_line_end) continue;
    if (c == '\r') {
      lines.push_back(std::move(pending_));
      pending_.clear();
      continue;
    }
    if (pending_.size() >= kMaxPendingBytes) {
      // A device that never ends its line would otherwise grow this without
      // limit; what was held cannot become a valid line any more.
      dropped_ += pending_.size();
      pending_.clear();
    }
    pending_ += c;
  }
  return lines;
}

NameValue SplitNameValue(std::string_view line) {
  const size_t first = line.find('=');
  if (first == std::string_view::npos) return {std::string(line), {}};
  const std::string_view rest = line.substr(first + 1);
  return {std::string(line.substr(0, first)), std::string(rest.substr(0, rest.find('=')))};
}

std::string ClockLine(int hour, int minute) {
  const bool afternoon = hour > 12;
  char text[32];
  std::snprintf(text, sizeof text, "time=%d:%02d%s", afternoon ? hour - 12 : hour, minute, afternoon ? "p" : "a");
  return text;
}

}  // namespace thermoline
