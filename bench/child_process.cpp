/*
 * Starts children with fork, measures them through /proc and collects them with wait4 or waitpid.
 * A positive pid_ with reaped_ still false marks a child that has not been collected; CpuTime,
 * PeakResidentKb, Wait and the destructor all test this first, because the kernel may give a
 * collected child's pid to another process.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/process_memory.h"

namespace bench {
namespace {

std::string ProcFile(pid_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  // Prepared before fork: the child only calls async-signal-safe functions.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  // These pointers lead into copy's strings, so copy must stay unchanged until execv; the null
  // pointer added below ends the list as execv requires.
  for (auto& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  // Close-on-exec drops this descriptor in the new program, while the dup2 copies on the standard
  // streams stay open.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = ::fork();
  if (pid_ == 0) {
    if (null_fd >= 0) {
      ::dup2(null_fd, STDIN_FILENO);
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (null_fd >= 0) ::close(null_fd);
}

ChildProcess::ChildProcess(const std::function<int()>& body) {
  pid_ = ::fork();
  // _exit skips the exit handlers and stdio flushing inherited from the parent, so output the
  // parent had buffered is not written twice.
  if (pid_ == 0) ::_exit(body());
}

ChildProcess::~ChildProcess() {
  // The pid test matters: kill with -1, the value after a failed fork, would signal every process
  // it may reach.
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::chrono::nanoseconds> CpuTimeOf(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // schedstat counts nanoseconds on the CPU; stat only clock ticks. The
  // process's own schedstat is its main thread's: every thread counts (a
  // USB driver's task, an HTTP driver's resolver).
  std::error_code error;
  long long on_cpu_ns = 0;
  bool counted = false;
  // With an error code passed in, a missing directory gives an empty loop instead of an exception,
  // and the stat fallback gets its turn.
  for (const auto& task : std::filesystem::directory_iterator(ProcFile(pid, "task"), error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long thread_ns = 0;
    // A thread can end between the listing and the read; it is then left out of the sum.
    if (!(schedstat >> thread_ns)) continue;
    on_cpu_ns += thread_ns;
    counted = true;
  }
  if (counted) return std::chrono::nanoseconds(on_cpu_ns);

  std::ifstream stat(ProcFile(pid, "stat"));
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // Fields after the command name (which may hold blanks) start at ") ".
  const size_t end_of_name = line.rfind(") ");
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(end_of_name + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  // Numbering starts at 3 because the pid and the name, fields 1 and 2, were cut off. Fields 14
  // and 15 are user and system time in ticks: 200 and 50 at 100 ticks a second give 2,500,000,000
  // ns.
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoll(field);
    if (index == 15) {
      stime = std::stoll(field);
      const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
      return std::chrono::nanoseconds((utime + stime) * 1'000'000'000LL / ticks_per_second);
    }
  }
  return std::nullopt;
}

std::optional<long> PeakResidentKbOf(pid_t pid) { return testsupport::PeakResidentKb(pid); }

std::optional<std::chrono::nanoseconds> ChildProcess::CpuTime() const {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  return CpuTimeOf(pid_);
}

std::optional<long> ChildProcess::PeakResidentKb() const {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  return PeakResidentKbOf(pid_);
}

// Polls with WNOHANG, so even a zero time-out checks the child once before killing it. A second
// call after the child was collected returns nothing.
std::optional<rusage> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      reaped_ = true;
      return usage;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, &status, 0, &usage);
      reaped_ = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace bench
