// What every soak checks of the driver process itself, whatever it talks
// to: its resident memory after the first seconds, and whether the
// sanitizers reported anything on its standard error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace soak {

// Resident memory in kilobytes, from /proc; nothing once the process is gone.
std::optional<long> ResidentKb(pid_t pid);

// True when the text holds an AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer report.
bool SanitizerReport(const std::string& errors);

// The growth of a process's resident memory from its first reading at or
// after `settled` (the start-up's own allocations are done by then) to the
// highest reading after it.
class MemoryWatch {
 public:
  explicit MemoryWatch(std::chrono::steady_clock::time_point settled) : settled_(settled) {}
  void Sample(pid_t pid);
  double GrowthKb() const { return atSettle_ ? static_cast<double>(highest_ - *atSettle_) : 0; }

 private:
  std::chrono::steady_clock::time_point settled_;
  std::optional<long> atSettle_;
  long highest_ = 0;
};

}  // namespace soak
