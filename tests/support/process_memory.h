// The memory and processor time of a program under test, from /proc, and
// the one setting that makes the memory mean something in a sanitizer
// build.
#pragma once

#include <sys/types.h>

#include <optional>

namespace testsupport {

// Resident memory in kilobytes now, and the most it has been; nothing once
// the process is gone.
std::optional<long> ResidentKb(pid_t pid);
std::optional<long> PeakResidentKb(pid_t pid);

// Processor seconds the process has used so far, in user and system time
// and over all its threads; nothing once the process is gone.
std::optional<double> CpuSeconds(pid_t pid);

// Makes the programs this process starts from now on run without ASan's
// use-after-free quarantine (see process_memory.cpp for why). Call before
// any thread starts: setenv is not safe beside another thread's getenv.
void LeaveOutSanitizerQuarantine();

}  // namespace testsupport
