// A process the benchmark measures: a program started with its arguments,
// or a function of this program run in a forked child. Its CPU time and
// peak resident memory can be read from /proc while it runs, and its
// resource usage is collected when it ends. A child still running when the
// object goes away is killed.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// CPU time (user and system) a running process has used so far, and its
// peak resident set in kilobytes, from /proc.
std::optional<std::chrono::nanoseconds> CpuTimeOf(pid_t pid);
std::optional<long> PeakResidentKbOf(pid_t pid);

class ChildProcess {
 public:
  // Runs the program argv[0] with its standard output and error sent to
  // /dev/null.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // Runs `body` in a forked child; its result is the child's exit code.
  // Only for a single-threaded parent.
  explicit ChildProcess(const std::function<int()>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // CPU time (user and system) the child has used so far.
  std::optional<std::chrono::nanoseconds> CpuTime() const;
  // The child's peak resident set so far, in kilobytes.
  std::optional<long> PeakResidentKb() const;

  // Waits for the child to end; its resource usage, or nothing when it did
  // not end within the time-out (it is killed then).
  std::optional<rusage> Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace bench
