// The filter's two settings from the command line: the window (how many of
// the latest readings the most-frequent-value filter looks at, position 5)
// and the threshold (how far the filtered range must move before the host
// hears of it, position 6).
#pragma once

#include <string>
#include <vector>

namespace rangefinder {

struct FilterSettings {
  static constexpr int kDefaultWindow = 50;
  static constexpr int kDefaultThreshold = 3;

  // Always at least 1.
  int window = kDefaultWindow;
  // Always at least 1.
  int threshold = kDefaultThreshold;
};

// Reads positions 5 and 6 of `args` (0 is the program) as integers the way
// the host writes them. A position that is 0, not a number, negative, or
// not on the line at all gives the default; nothing past the end of the
// line is read.
FilterSettings FilterSettingsFromArguments(const std::vector<std::string>& args);

}  // namespace rangefinder
