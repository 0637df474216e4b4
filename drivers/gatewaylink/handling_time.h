// When a host command's handling began and how long it took: the debug
// lines of the device actions and scene commands.
#pragma once

#include <chrono>
#include <string>

namespace vera {

// Seconds in the number pattern "#.##": at most two decimals, no leading
// zero and no trailing zeros, the point always written (0.5 -> ".5",
// 1.234 -> "1.23", 2 -> "2.", 0 -> ".").
std::string FormatSecondsPattern(double seconds);

// The local time of day in the long time format ("14:03:07").
std::string LongTimeOfDay(std::chrono::system_clock::time_point when);

class HandlingClock {
 public:
  HandlingClock();

  // `what` + start time + " and took " + elapsed seconds + " seconds."
  std::string TookLine(const std::string& what) const;

 private:
  std::chrono::steady_clock::time_point started_;
  std::chrono::system_clock::time_point started_at_;
};

}  // namespace vera
