/*
 * Scans a process's status file or its captured error text line by line or mark by mark, keeping
 * no state between calls.
 */
#include "soak/process_checks.h"

#include <fstream>

namespace soak {

std::optional<long> ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the padding and stops at the unit: "VmRSS:  5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  // A file that cannot be opened also ends here, since getline fails at once.
  return std::nullopt;
}

bool SanitizerReport(const std::string& errors) {
  for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"}) {
    if (errors.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace soak
