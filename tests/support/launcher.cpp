/*
 * Forks a child whose output and error streams come back through two pipes, and gathers them
 * without a reader thread. Text moves from the pipes into the two strings only inside Drain, which
 * the waiting calls and the output getters run, so a child that writes much can stall while nobody
 * calls them. Reap fills in the exit code once; from then on the process id is neither waited for
 * nor signalled.
 */
#include "tests/support/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"

namespace testsupport {
namespace {

constexpr int kCannotStart = 127;
constexpr std::chrono::milliseconds kWaitSlice(20);
// After the process ended, how long its output pipes may stay open (held by
// a child of its own) before we stop reading them.
constexpr std::chrono::milliseconds kFinalDrain(1000);

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void WriteText(int fd, const std::string& text) {
  // Only async-signal-safe calls between fork and exec.
  const char* data = text.data();
  size_t left = text.size();
  // A write may take only part of the text, so the rest is sent in further rounds; an error ends
  // the attempt silently.
  while (left > 0) {
    const ssize_t count = ::write(fd, data, left);
    if (count <= 0) return;
    data += count;
    left -= static_cast<size_t>(count);
  }
}

}  // namespace

DriverProcess::DriverProcess(std::vector<std::string> argv) {
  if (argv.empty()) {
    errors_ = "no program given\n";
    exit_code_ = kCannotStart;
    return;
  }
  // Everything the child needs is prepared before fork: a test process may
  // run threads (the fake devices' readers), so the child must not allocate.
  std::vector<char*> args;
  // These pointers reach into argv's own strings, which must stay unchanged until execv; the null
  // entry ends the list.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const std::string cannot_start = "cannot start " + argv[0] + "\n";

  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends out of the new program; the copies dup2 makes on descriptors
  // 1 and 2 do not carry the flag and survive.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    errors_ = "cannot make a pipe\n";
    exit_code_ = kCannotStart;
    return;
  }
  UniqueFd out_read(out[0]), out_write(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    errors_ = "cannot make a pipe\n";
    exit_code_ = kCannotStart;
    return;
  }
  UniqueFd err_read(err[0]), err_write(err[1]);
  UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));

  pid_ = ::fork();
  if (pid_ == 0) {
    if (null_input.valid()) ::dup2(null_input.get(), STDIN_FILENO);
    ::dup2(out_write.get(), STDOUT_FILENO);
    ::dup2(err_write.get(), STDERR_FILENO);
    ::execv(args[0], args.data());
    WriteText(STDERR_FILENO, cannot_start);
    ::_exit(kCannotStart);
  }
  if (pid_ < 0) {
    errors_ = "cannot fork\n";
    exit_code_ = kCannotStart;
    return;
  }
  SetNonBlocking(out_read.get());
  SetNonBlocking(err_read.get());
  // The parent's write ends close when the constructor returns; were they kept open, the pipes
  // would never report end of stream.
  stdout_ = std::move(out_read);
  stderr_ = std::move(err_read);
}

DriverProcess::~DriverProcess() {
  if (pid_ <= 0 || exit_code_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// WNOHANG keeps this from blocking. The stored code is checked first because a reaped id can be
// given to another process.
bool DriverProcess::Reap() {
  if (exit_code_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exit_code_ = ExitCodeOf(status);
  return true;
}

std::optional<int> DriverProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  while (!Reap()) {
    if (deadline.Passed()) return std::nullopt;
    // Reading while waiting matters: a child blocked on a full pipe would never exit.
    Drain(deadline.PollTimeout(kWaitSlice));
  }
  const Deadline final_drain(kFinalDrain);
  while ((stdout_.valid() || stderr_.valid()) && !final_drain.Passed()) {
    Drain(final_drain.PollTimeout(kWaitSlice));
  }
  return exit_code_;
}

bool DriverProcess::Running() { return pid_ > 0 && !Reap(); }

const std::string& DriverProcess::Output() {
  Drain(0);
  return output_;
}

const std::string& DriverProcess::Errors() {
  Drain(0);
  return errors_;
}

bool DriverProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    if (output_.find(text) != std::string::npos) return true;
    if (deadline.Passed()) return false;
    Drain(deadline.PollTimeout(kWaitSlice));
  }
}

void DriverProcess::Kill(int signal_number) {
  if (pid_ > 0 && !exit_code_) ::kill(pid_, signal_number);
}

void DriverProcess::Drain(int timeout_ms) {
  struct Stream {
    UniqueFd& fd;
    std::string& text;
  };
  Stream streams[] = {{stdout_, output_}, {stderr_, errors_}};
  pollfd watched[2];
  Stream* owners[2];
  nfds_t count = 0;
  for (Stream& stream : streams) {
    if (!stream.fd.valid()) continue;
    watched[count] = {stream.fd.get(), POLLIN, 0};
    owners[count++] = &stream;
  }
  // Both streams can end before the process does; sleeping here keeps WaitForExit from spinning
  // until the child can be reaped.
  if (count == 0) {
    PollSleep(timeout_ms);
    return;
  }
  if (::poll(watched, count, timeout_ms) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    // A hang-up sets revents even without POLLIN, so a stream that ended with nothing left to read
    // is still noticed.
    if (watched[i].revents == 0) continue;
    if (ReadAvailable(owners[i]->fd.get(), owners[i]->text) == ReadResult::kEndOfStream) owners[i]->fd.reset();
  }
}

}  // namespace testsupport
