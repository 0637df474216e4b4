#include "soak/driver_watch.h"

#include <algorithm>
#include <fstream>

namespace soak {

std::optional<long> ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

bool SanitizerReport(const std::string& errors) {
  for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"}) {
    if (errors.find(mark) != std::string::npos) return true;
  }
  return false;
}

void MemoryWatch::Sample(pid_t pid) {
  const auto now = std::chrono::steady_clock::now();
  if (now < settled_) return;
  if (!readings_.empty() && now - readings_.back().at < std::chrono::milliseconds(100)) return;
  if (const std::optional<long> rss = ResidentKb(pid)) readings_.push_back({now, *rss});
}

double MemoryWatch::GrowthKb() const {
  if (readings_.size() < 2) return 0;
  const auto span = readings_.back().at - readings_.front().at;
  const auto firstEnd = readings_.front().at + span / 5;
  const auto lastStart = readings_.back().at - span / 5;
  long firstLow = readings_.front().kb;
  long lastLow = readings_.back().kb;
  for (const Reading& reading : readings_) {
    if (reading.at <= firstEnd) firstLow = std::min(firstLow, reading.kb);
    if (reading.at >= lastStart) lastLow = std::min(lastLow, reading.kb);
  }
  return static_cast<double>(lastLow - firstLow);
}

}  // namespace soak
