// What the soak reads of a program it runs: its resident memory, and
// whether its error output holds a sanitizer's report.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace soak {

// Resident memory in kilobytes, from /proc.
std::optional<long> ResidentKb(pid_t pid);

bool SanitizerReport(const std::string& errors);

}  // namespace soak
