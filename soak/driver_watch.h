// What every soak checks of the driver process itself, whatever it talks
// to: its resident memory over the timed run that follows its warm-up, and
// whether the sanitizers reported anything on its standard error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process_memory.h"

namespace soak {

using testsupport::LeaveOutSanitizerQuarantine;
using testsupport::ResidentKb;

// True when the text holds an AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer report.
bool SanitizerReport(const std::string& errors);

// The growth of a program's usual memory level over a timed run that
// follows its warm-up: the median of the readings in the run's last
// quarter less that of its first. A leak or a queue without bound raises
// the level and is caught; a single reading taken while a 60 kB packet is
// in flight is not growth (ASan keeps such a peak resident in its size
// class until it hands the pages back, seconds later).
class MemoryLevel {
 public:
  // Takes a reading, at most one every 20 ms; the first one starts the run.
  void Sample(pid_t pid);
  double GrowthKb() const;

 private:
  struct Reading {
    std::chrono::steady_clock::time_point at;
    long kb;
  };
  std::vector<Reading> readings_;
};

}  // namespace soak
