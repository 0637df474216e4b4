#include "drivers/rangefinder/filter_settings.h"

#include "runtime/text.h"

namespace rangefinder {
namespace {

constexpr size_t kWindowPosition = 5;
constexpr size_t kThresholdPosition = 6;

// A window or threshold of 0 or less means nothing sensible (an empty
// window, every wobble reported), so it stands for the default.
int PositiveOr(const std::vector<std::string>& args, size_t position, int fallback) {
  if (position >= args.size()) return fallback;
  const int value = rt::IntVal(args[position]);
  return value > 0 ? value : fallback;
}

}  // namespace

FilterSettings FilterSettingsFromArguments(const std::vector<std::string>& args) {
  FilterSettings settings;
  settings.window = PositiveOr(args, kWindowPosition, FilterSettings::kDefaultWindow);
  settings.threshold = PositiveOr(args, kThresholdPosition, FilterSettings::kDefaultThreshold);
  return settings;
}

}  // namespace rangefinder
