// What every soak checks of the driver process itself, whatever it talks
// to: its resident memory over the timed run, and whether the sanitizers
// reported anything on its standard error.
//
// A soak calls LeaveOutSanitizerQuarantine() before it starts the program,
// warms the program up with every kind of its traffic (every packet size
// among it), then calls MemoryWatch::Start(), Sample() as it goes and
// Verdict() at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace soak {

// The most a program's usual level of resident memory may rise over a
// timed run.
constexpr double kMostGrowthKb = 1024;

// Resident memory in kilobytes, from /proc; nothing once the process is gone.
std::optional<long> ResidentKb(pid_t pid);

// True when the text holds an AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer report.
bool SanitizerReport(const std::string& errors);

// Runs the programs started after it without ASan's use-after-free
// quarantine (options already in ASAN_OPTIONS win). Call it before any
// thread starts: setenv is not safe beside another thread's getenv.
void LeaveOutSanitizerQuarantine();

// The rise of a program's usual level of resident memory over the timed
// run: the median of the readings in the run's last quarter less that of
// its first. A leak or a queue without bound raises the level and is
// caught; a reading taken while a 60 kB packet or a burst of requests is
// in flight is not growth (ASan keeps such a peak resident in its size
// class until it hands the pages back, seconds later).
class MemoryWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // The timed run starts: the warm-up is done. Readings before are dropped.
  void Start();
  // Takes a reading, at most one every 20 ms, once started.
  void Sample(pid_t pid);
  double GrowthKb() const { return LevelGrowthKb(readings_); }
  // "" or the failure, when the level rose by kMostGrowthKb or more.
  std::string Verdict() const;

  using Readings = std::vector<std::pair<Clock::time_point, long>>;
  // The measure itself, over readings in time order.
  static double LevelGrowthKb(const Readings& readings);

 private:
  std::optional<Clock::time_point> start_;
  Readings readings_;
};

}  // namespace soak
