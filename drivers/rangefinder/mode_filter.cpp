#include "drivers/rangefinder/mode_filter.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace rangefinder {

ModeFilter::ModeFilter(const FilterSettings& settings)
    : window_(static_cast<size_t>(std::max(settings.window, 1))), threshold_(std::max(settings.threshold, 1)) {}

std::optional<int> ModeFilter::Add(int reading) {
  readings_.push_back(reading);
  if (readings_.size() <= window_) return std::nullopt;
  readings_.pop_front();

  const int mode = Mode();
  if (last_reported_ && std::abs(mode - *last_reported_) < threshold_) return std::nullopt;
  last_reported_ = mode;
  return mode;
}

int ModeFilter::Mode() const {
  std::unordered_map<int, int> counts;
  for (const int value : readings_) ++counts[value];
  // Walking the window oldest first and taking only a strictly higher count
  // gives a tie to the value met first.
  int mode = 0;
  int best = 0;
  for (const int value : readings_) {
    const int count = counts[value];
    if (count > best) {
      best = count;
      mode = value;
    }
  }
  return mode;
}

}  // namespace rangefinder
