// Starts a driver program as a child process, captures its standard output
// and standard error, and collects its exit code. The child is killed when
// the object goes away, so a failing test leaves no process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

// Path of a program built into the test binary directory.
std::string ProgramPath(const std::string& name);

class DriverProcess {
 public:
  // argv[0] is the program path; further entries are its arguments.
  explicit DriverProcess(std::vector<std::string> argv);
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Waits for the process to end; the exit code, or nullopt on time-out.
  // A process killed by a signal gives 128 + the signal number.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = 10s);
  bool Running();

  // Standard output and standard error received so far.
  const std::string& Output();
  const std::string& Errors();
  // Waits until the standard output contains `text`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = 5s);

  void Kill(int signal_number);

 private:
  void Drain(int timeout_ms);

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::string output_;
  std::string errors_;
};

}  // namespace testsupport
