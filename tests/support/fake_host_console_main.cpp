// pnx-host-console: the fake host as a program, for demonstrations.
//
//   pnx-host-console [--timeout SECONDS] [--send-after-greeting SCRIPT] -- PROGRAM ARGS...
//
// Listens on an ephemeral port of 127.0.0.1, starts PROGRAM with ARGS (an
// argument that is exactly "{port}" becomes the port number), accepts its
// connection and prints the greeting and every packet it sends, one per line.
// After the greeting it runs SCRIPT (see console_script.h), then waits for
// the program to end. Exit status: 0 when the program ended by itself and
// every step ran, 1 when the program had to be killed or a step failed, 2 for
// a bad command line.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/console_script.h"
#include "tests/support/deadline.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace testsupport {
namespace {

constexpr int kLongestTimeoutSeconds = 3600;
// Waiting for the connection is cut into slices this short so that the program's output and its
// early end are noticed meanwhile.
constexpr std::chrono::milliseconds kAcceptSlice(100);
constexpr std::chrono::milliseconds kReapTimeout(5000);

// std::endl flushes every line, so the narration stays current when it goes to a pipe or a file.
void Say(const std::string& line) { std::cout << line << std::endl; }

struct Options {
  std::chrono::seconds timeout{10};
  ConsoleScript script;
  std::vector<std::string> program;
};

const char kUsage[] =
    "usage: pnx-host-console [--timeout SECONDS] [--send-after-greeting SCRIPT] -- PROGRAM ARGS...\n"
    "  {port} in ARGS is replaced by the listening port.\n"
    "  SCRIPT: steps separated by ';': wait MS, ccm LETTER, raw HEXBYTES, kv key=value,...,\n"
    "          waitlog TEXT, close\n";

// Reads pairs of option and value up to "--" and takes the rest as the program. On failure the
// result is empty and `error` holds the text for the user.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--") break;
    // Checked before `at` moves on, since argv[argc] is a null pointer and cannot become a
    // string_view.
    if (at + 1 >= argc) {
      error = "missing value after " + std::string(arg);
      return std::nullopt;
    }
    const std::string_view value = argv[++at];
    if (arg == "--timeout") {
      int seconds = 0;
      const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // The number must fill the whole value, so "10s" is refused just like 0 or 3601.
      if (failure != std::errc() || end != value.data() + value.size() || seconds < 1 ||
          seconds > kLongestTimeoutSeconds) {
        error = "--timeout wants whole seconds from 1 to " + std::to_string(kLongestTimeoutSeconds);
        return std::nullopt;
      }
      options.timeout = std::chrono::seconds(seconds);
    } else if (arg == "--send-after-greeting") {
      options.script = ParseConsoleScript(value);
      if (!options.script.error.empty()) {
        error = "script " + options.script.error;
        return std::nullopt;
      }
    } else {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
  }
  // Covers a missing "--" (at equals argc) as well as one with nothing after it (at equals argc -
  // 1).
  if (at + 1 >= argc) {
    error = "no program given after --";
    return std::nullopt;
  }
  options.program.assign(argv + at + 1, argv + argc);
  return options;
}

// Runs one program against the fake host and narrates the exchange.
class Console {
 public:
  // The program's arguments need the port, so the host must be listening by now. Options and host
  // are kept by reference and must outlive the console.
  Console(const Options& options, FakeHost& host)
      : options_(options), host_(host), packets_(host), program_(WithPort(options.program, host.Port())) {}

  // Script steps that never got their turn count as failed; without a script, a missing connection
  // or greeting does not change the exit status by itself. Finish runs either way, so the program
  // is waited for or killed.
  int Run() {
    if (ConnectAndGreet()) {
      RunScript();
    } else if (!options_.script.steps.empty()) {
      step_failed_ = true;
    }
    return Finish();
  }

 private:
  static std::vector<std::string> WithPort(std::vector<std::string> args, int port) {
    for (std::string& arg : args) {
      if (arg == "{port}") arg = std::to_string(port);
    }
    return args;
  }

  std::string Seconds() const { return std::to_string(options_.timeout.count()) + " s"; }

  bool ConnectAndGreet() {
    const Deadline deadline(options_.timeout);
    while (!host_.Accept(std::min(kAcceptSlice, std::chrono::milliseconds(deadline.PollTimeout())))) {
      RelayProgramOutput();
      // A program that has ended cannot connect any more, so the wait stops early; Finish then
      // prints its exit code.
      if (!program_.Running()) return false;
      if (deadline.Passed()) {
        Say("no connection from the program within " + Seconds());
        return false;
      }
    }
    // A closed link ends the wait too, so a program that hangs up without a greeting does not use
    // up the whole timeout.
    host_.WaitUntil([this] { return host_.Received().find('\r') != std::string::npos || host_.PeerClosed(); },
                    options_.timeout);
    // Zero is enough: WaitUntil tests its condition once before it looks at the deadline.
    const std::string greeting = host_.ReadGreeting(std::chrono::milliseconds(0));
    if (greeting.empty()) {
      Say("no greeting from the program");
      return false;
    }
    Say("<- greeting: " + Printable(greeting));
    return true;
  }

  void RunScript() {
    for (const ConsoleStep& step : options_.script.steps) {
      // The first failing step ends the script, since later steps may build on it.
      if (!RunStep(step)) {
        step_failed_ = true;
        return;
      }
      Refresh();
    }
  }

  bool RunStep(const ConsoleStep& step) {
    switch (step.action) {
      case ConsoleStep::Action::kWait:
        PumpFor(step.wait);
        return true;
      case ConsoleStep::Action::kSend:
        Say("-> " + step.label);
        if (host_.Send(step.packet)) return true;
        Say("   could not send: the link is closed");
        return false;
      case ConsoleStep::Action::kWaitLog:
        // Every waitlog step gets the full timeout anew.
        if (packets_.WaitForLog(step.text, options_.timeout)) return true;
        // Prints what arrived during the wait first, so that the failure message follows it.
        Refresh();
        Say("no log line containing \"" + Printable(step.text) + "\" " +
            (host_.PeerClosed() ? std::string("before the link closed") : "within " + Seconds()));
        return false;
      case ConsoleStep::Action::kClose:
        Say("-> close");
        host_.CloseClient();
        return true;
    }
    return false;
  }

  // Waits for the program with a full timeout of its own, whatever earlier steps took. The
  // program's exit code is printed but not judged: one that ends with code 3 after a complete
  // script still gives status 0.
  int Finish() {
    const bool ended = host_.WaitUntil(
        [this] {
          Refresh();
          return !program_.Running();
        },
        options_.timeout);
    if (!ended) {
      program_.Kill(SIGKILL);
      // The killed program is given time to end before its output is read for the last time, so
      // its final lines are not lost.
      program_.WaitForExit(kReapTimeout);
      Refresh();
      FlushProgramOutput();
      Say("program did not exit within " + Seconds() + "; killed");
      return 1;
    }
    // The program has already ended, so no waiting is needed; -1 is printed when no code is
    // available.
    const std::optional<int> code = program_.WaitForExit(std::chrono::milliseconds(0));
    // Picks up what arrived between the last look and the end of the program.
    Refresh();
    FlushProgramOutput();
    Say("program exited with code " + std::to_string(code.value_or(-1)));
    return step_failed_ ? 1 : 0;
  }

  // The condition stays false on purpose: the wait lasts the whole duration, and each round prints
  // what came in.
  void PumpFor(std::chrono::milliseconds duration) {
    host_.WaitUntil(
        [this] {
          Refresh();
          return false;
        },
        duration);
  }

  // Prints packets and program output that arrived since the last call.
  void Refresh() {
    const std::vector<HostPacket>& packets = packets_.Pump();
    // printed_ carries over between calls, so packets below that index are not printed again.
    for (; printed_ < packets.size(); ++printed_) Say("<- " + Describe(packets[printed_]));
    if (!packets_.Error().empty() && !error_shown_) {
      Say("<- unreadable stream: " + packets_.Error());
      error_shown_ = true;
    }
    RelayProgramOutput();
  }

  void RelayProgramOutput() {
    RelayLines(program_.Output(), output_shown_, "stdout");
    RelayLines(program_.Errors(), errors_shown_, "stderr");
  }

  // Meant for the end of the program: it also prints an unfinished last line, which would be split
  // in two if more text followed.
  void FlushProgramOutput() {
    RelayProgramOutput();
    RelayRest(program_.Output(), output_shown_, "stdout");
    RelayRest(program_.Errors(), errors_shown_, "stderr");
  }

  // Prints whole lines from `shown` on; carriage returns count as line ends
  // (drivers write some lines between carriage returns) and empty lines are
  // left out.
  static void RelayLines(const std::string& text, size_t& shown, const char* stream) {
    // For "a\r\nb" this prints "a", skips the empty line between \r and \n, and leaves "b" for a
    // later call, with `shown` at 3.
    for (;;) {
      const size_t end = text.find_first_of("\r\n", shown);
      if (end == std::string::npos) return;
      RelayLine(std::string_view(text).substr(shown, end - shown), stream);
      shown = end + 1;
    }
  }

  static void RelayRest(const std::string& text, size_t& shown, const char* stream) {
    RelayLine(std::string_view(text).substr(shown), stream);
    shown = text.size();
  }

  static void RelayLine(std::string_view line, const char* stream) {
    if (!line.empty()) Say(std::string("   [program ") + stream + "] " + Printable(line));
  }

  const Options& options_;
  FakeHost& host_;
  HostPacketStream packets_;
  DriverProcess program_;
  size_t printed_ = 0;
  // Offsets into the program's collected output up to which it has been printed, one for each
  // stream.
  size_t output_shown_ = 0;
  size_t errors_shown_ = 0;
  bool error_shown_ = false;
  bool step_failed_ = false;
};

}  // namespace
}  // namespace testsupport

int main(int argc, char** argv) {
  std::string error;
  const std::optional<testsupport::Options> options = testsupport::ParseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "pnx-host-console: " << error << "\n" << testsupport::kUsage;
    return 2;
  }
  // Listens before the console and its program exist, so the port is open at the first attempt to
  // connect.
  testsupport::FakeHost host;
  if (!host.IsListening()) {
    std::cerr << "pnx-host-console: cannot listen on 127.0.0.1\n";
    return 1;
  }
  testsupport::Say("listening on 127.0.0.1:" + std::to_string(host.Port()));
  return testsupport::Console(*options, host).Run();
}
