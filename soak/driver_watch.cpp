#include "soak/driver_watch.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace soak {
namespace {

long MedianKb(std::vector<long> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

}  // namespace

// The program under soak runs without ASan's use-after-free quarantine.
// By default ASan holds 256 MB of freed memory back from reuse, so a
// sanitized program's resident memory rises with every byte it frees until
// that much has gone through: thermoline's heap stays near 140 kB in a
// release build (heaptrack), yet under ASan it freed 11 MB in 20 s of soak,
// all of it still held, and its resident memory rose with it. Even a 1 MB
// quarantine (the least ASan takes) keeps memory rising: ASan gives each
// size class its own region, the quarantined megabyte drifts from class to
// class with the traffic, and each region keeps the most it ever held (1.1
// MB more in 30 s after warm-up; 0.27 MB without the quarantine). Memory
// growth would measure the allocator, not the program. A freed block still
// stays poisoned until a new allocation of its size takes it, so a late
// use is still caught most of the time; the sanitizer-build tests and the
// fuzzers keep the full quarantine. Options already in the environment come
// after ours and win.
void LeaveOutSanitizerQuarantine() {
  std::string options = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given) options += std::string(":") + given;
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

void MemoryLevel::Sample(pid_t pid) {
  const auto now = std::chrono::steady_clock::now();
  if (!readings_.empty() && now - readings_.back().at < std::chrono::milliseconds(20)) return;
  if (const std::optional<long> rss = ResidentKb(pid)) readings_.push_back({now, *rss});
}

double MemoryLevel::GrowthKb() const {
  if (readings_.size() < 2) return 0;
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

}  // namespace soak
