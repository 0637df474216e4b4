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

// How long a process may take to exit once its driver has ended (closed its
// host link, logged its last line): a sanitizer's leak check runs then, and
// is slow on a loaded machine. A test's time bound claims the driver's own
// act; a claim on the exit itself gets this bound of its own.
inline constexpr std::chrono::seconds kExitAfterTheEnd{5};

// Path of a program built into the test binary directory. PNX_BIN_DIR is
// given to each test target (not to this library), so the function lives
// here in the header and exists only where the directory is known.
#ifdef PNX_BIN_DIR
inline std::string ProgramPath(const std::string& name) { return std::string(PNX_BIN_DIR) + "/" + name; }
#endif

class DriverProcess {
 public:
  // argv[0] is the program path; further entries are its arguments. The
  // program is run directly (no shell, no PATH search) with standard input
  // from /dev/null. A program that cannot be started exits with 127.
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

  // Sends a signal to the process while it has not been reaped.
  void Kill(int signal_number);

 private:
  // Reads pending output, waiting at most `timeout_ms` for some.
  void Drain(int timeout_ms);
  // Collects the exit status if the process has ended; true once it has.
  bool Reap();

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::string output_;
  std::string errors_;
};

}  // namespace testsupport
