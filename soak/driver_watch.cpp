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
  if (std::chrono::steady_clock::now() < settled_) return;
  const std::optional<long> rss = ResidentKb(pid);
  if (!rss) return;
  if (!atSettle_) atSettle_ = rss;
  highest_ = std::max(highest_, *rss);
}

}  // namespace soak
