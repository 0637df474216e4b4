/*
 * Judges a driver process by its resident memory over time and by the sanitizer marks in its error
 * output.
 */
#include "soak/driver_watch.h"

#include <algorithm>

#include "tests/support/process_memory.h"

namespace soak {
namespace {

long MedianKb(std::vector<long> values) {
  if (values.empty()) return 0;
  // Puts only the middle element in place, which is all a median needs. With an even count it is
  // the upper one: 10, 20, 30, 40 gives 30.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

}  // namespace

void MemoryLevel::Sample(pid_t pid) {
  const auto now = std::chrono::steady_clock::now();
  // The gap is measured from the last stored reading, so a failed one delays nothing.
  if (!readings_.empty() && now - readings_.back().at < std::chrono::milliseconds(20)) return;
  if (const std::optional<long> rss = ResidentKb(pid)) readings_.push_back({now, *rss});
}

double MemoryLevel::GrowthKb() const {
  if (readings_.size() < 2) return 0;
  // Quarters are of time, not of count: over 40 s, readings before 10 s are compared with those
  // from 30 s on.
  const auto quarter = (readings_.back().at - readings_.front().at) / 4;
  std::vector<long> first;
  std::vector<long> last;
  for (const Reading& reading : readings_) {
    if (reading.at < readings_.front().at + quarter) first.push_back(reading.kb);
    if (reading.at >= readings_.back().at - quarter) last.push_back(reading.kb);
  }
  if (first.empty() || last.empty()) return 0;
  return static_cast<double>(MedianKb(std::move(last)) - MedianKb(std::move(first)));
}


bool SanitizerReport(const std::string& errors) {
  for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"}) {
    if (errors.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace soak
