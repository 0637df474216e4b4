#include "tests/support/process_memory.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace testsupport {
namespace {

std::optional<long> StatusKb(pid_t pid, const std::string& field) {
  if (pid <= 0) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return std::nullopt;
}

}  // namespace

std::optional<long> ResidentKb(pid_t pid) { return StatusKb(pid, "VmRSS:"); }

std::optional<long> PeakResidentKb(pid_t pid) { return StatusKb(pid, "VmHWM:"); }

std::optional<double> CpuSeconds(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The program's name, in parentheses, may hold blanks: the fields are
  // counted from after its closing parenthesis (state is the third field).
  const size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  double ticks = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14 || number == 15) ticks += std::stod(field);  // utime, stime
    if (number == 15) return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return std::nullopt;
}

// A program under measure runs without ASan's use-after-free quarantine.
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

}  // namespace testsupport
