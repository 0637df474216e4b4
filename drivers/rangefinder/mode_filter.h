// The most-frequent-value filter: an ultrasonic sensor now and then hears a
// stray echo, so the range the host sees is the value met most often among
// the latest `window` readings, and the host hears of it only when it has
// moved by at least `threshold` since the last report.
//
// The filter first acts once window + 1 readings have come in (the window
// is filled, then slides by one reading per frame). Among values met equally
// often, the one met first in the window (the oldest) wins. The first
// filtered value is always reported.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "drivers/rangefinder/filter_settings.h"

namespace rangefinder {

class ModeFilter {
 public:
  // Settings below 1 count as 1 (the window is never empty).
  explicit ModeFilter(const FilterSettings& settings);

  // Takes one reading; answers the filtered range when the host must hear
  // of it.
  std::optional<int> Add(int reading);

  // The range last reported, if any.
  std::optional<int> LastReported() const { return last_reported_; }

 private:
  // The most frequent value of the window; ties go to the oldest.
  int Mode() const;

  size_t window_;
  int threshold_;
  std::deque<int> readings_;  // oldest first
  std::optional<int> last_reported_;
};

}  // namespace rangefinder
