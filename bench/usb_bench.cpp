/*
 * Measures a USB driver's latency beside a bare libusb program in a child process, and hands the
 * figures to the parent over a pipe. The parent's constructor forks, starts the benchmark again
 * with the pipe's descriptor and the round counts as arguments, and reads text lines until the
 * idle driver's process id or a failure arrives. The child starts both programs against emulated
 * devices, measures, reports, and then keeps the driver's host link drained. A second pipe carries
 * no data: the destructor closes its write end, and that end of input tells the child to quit the
 * driver.
 */
#include "bench/usb_bench.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "bench/bare_libusb.h"
#include "bench/child_process.h"
#include "bench/endpoints.h"
#include "bench/powerusb_traffic.h"
#include "cdrivers/powerusb/tests/fake_cm15.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/launcher.h"
#include "tests/support/loopback.h"
#include "tests/support/usb/usb_testbed.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Deadline;
using testsupport::FakeUsbDevice;

// How long the child may take to start, measure and hand back its figures.
constexpr auto kFiguresWait = std::chrono::seconds(120);

// The device the bare libusb program uses: the same emulation, another
// product, so the driver never takes it.
FakeUsbDevice::Layout BareLayout() {
  FakeUsbDevice::Layout layout;
  layout.vendorId = 0x0BC7;
  layout.productId = 0x0F00;
  return layout;
}

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Short writes and interrupted ones go on from `done`, so a long line of samples arrives whole or
// the answer is false.
bool WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Gives a line such as "samples report-driver 12.5 13". The stream's default precision keeps six
// significant digits, so 1234.567 is sent as 1234.57.
std::string SamplesLine(const char* key, const Samples& samples) {
  std::ostringstream line;
  line << "samples " << key;
  for (const double value : samples.Values()) line << ' ' << value;
  return line.str();
}

// Everything the child measures with, in the order it is made.
class UsbBenchChild {
 public:
  // "" or what went wrong.
  std::string Start() {
    testsupport::UsbTestbed::Instance();
    cm15_.Plug();
    driver_ = std::make_unique<ChildProcess>(PowerusbCommandLine(testsupport::ProgramPath("powerusb"), host_.Port()));
    if (!host_.Accept(5s)) return "powerusb did not connect to its host";
    if (!WaitAtHost([](const HostPacket& p) { return p.raw.find(kPowerusbReady) != std::string::npos; }, 20s)) {
      return "powerusb never said it is ready";
    }
    // The status request of its start.
    if (!cm15_.Device().WaitForWrites(1, 5s)) return "powerusb did not write its status request";

    bare_.Plug();
    int port = 0;
    // The listener is open before the program starts, so the program's connection finds the port
    // ready however soon it comes.
    const testsupport::UniqueFd listener = testsupport::ListenOnLoopback(0, port);
    bareProcess_ = std::make_unique<ChildProcess>(BareLibusbCommandLine(
        testsupport::ProgramPath("pnx-bench"), port, BareLayout().vendorId, BareLayout().productId));
    bareLink_ = testsupport::AcceptWithin(listener.get(), 10s);
    if (!bareLink_.valid()) return "the bare libusb program did not start";
    if (!bare_.WaitForReader(5s)) return "the bare libusb program does not read";
    return "";
  }

  // Goes through all rounds twice, first from host to device, then from device to host. Driver and
  // baseline alternate within a round, so a change in the machine's load touches both. Warm-up
  // rounds run in full but are not added: with warmUp 10 and rounds 100, rounds 10 to 109 count.
  // The first round that fails ends the measurement.
  std::string Measure(int rounds, int warmUp, UsbLatency& latency) {
    for (int i = 0; i < warmUp + rounds; ++i) {
      const bool counted = i >= warmUp;
      const std::optional<double> driver = DriverCommand(i);
      if (!driver) return "host command " + std::to_string(i) + " did not become its OUT reports and echo";
      // The baseline writes just the first report, the same one whose arrival stops the driver's
      // clock.
      const std::optional<double> baseline = BareWrite(PowerusbCommand(i).outReports.front());
      if (!baseline) return "bare libusb write " + std::to_string(i) + " did not reach the device";
      if (counted) {
        latency.commandDriver.Add(*driver);
        latency.commandBaseline.Add(*baseline);
      }
    }
    for (int i = 0; i < warmUp + rounds; ++i) {
      const bool counted = i >= warmUp;
      const std::optional<double> driver = DriverReport(i);
      if (!driver) return "IN report " + std::to_string(i) + " did not reach the host";
      const std::optional<double> baseline = BareRead(PowerusbReport(i).fromDevice);
      if (!baseline) return "bare libusb read " + std::to_string(i) + " did not come";
      if (counted) {
        latency.reportDriver.Add(*driver);
        latency.reportBaseline.Add(*baseline);
      }
    }
    return "";
  }

  // The bare program ends; the driver stays, read by its host, until the
  // control pipe closes.
  void IdleUntilClosed(int control) {
    // The link closes before the wait, since nothing else here tells the bare program to end.
    bareLink_.reset();
    bareProcess_->Wait(5s);
    for (;;) {
      // Built anew each time round, so after an interrupted poll both revents are still 0 and the
      // two checks below are skipped.
      pollfd fds[2] = {{host_.Fd(), POLLIN, 0}, {control, POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) {
        // Reading and dropping what the driver sends keeps its socket from filling up and the
        // packet list from growing.
        if (!host_.ReadNow()) break;
        host_.Packets().clear();
      }
      if (fds[1].revents != 0) {
        char byte;
        // A read of 0 means the parent has closed its end; a byte, should one come, only sends the
        // loop round again.
        if (::read(control, &byte, 1) <= 0) break;
      }
    }
  }

  void Quit() {
    host_.Send(testsupport::EncodeCCcm('Q'));
    if (driver_) driver_->Wait(5s);
  }

  pid_t DriverPid() const { return driver_ ? driver_->Pid() : -1; }

 private:
  // Drops packets up to and including the first match and keeps the later ones for the next call;
  // without a match all are dropped. Callers therefore have to wait for packets in the order they
  // arrive. Packets are searched before the deadline is looked at, so one already received still
  // counts when time has run out.
  template <typename Match>
  bool WaitAtHost(Match match, std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    for (;;) {
      auto& packets = host_.Packets();
      const auto found = std::find_if(packets.begin(), packets.end(), match);
      if (found != packets.end()) {
        packets.erase(packets.begin(), found + 1);
        return true;
      }
      packets.clear();
      pollfd readable{host_.Fd(), POLLIN, 0};
      if (deadline.Passed()) return false;
      if (::poll(&readable, 1, deadline.PollTimeout()) > 0 && !host_.ReadNow()) return false;
    }
  }

  // Microseconds from the host command to its address report at the
  // device; the function report and the echo follow before the next round.
  std::optional<double> DriverCommand(int n) {
    const UsbCommand command = PowerusbCommand(n);
    FakeUsbDevice& device = cm15_.Device();
    // Clears writes of earlier rounds, which could otherwise be taken for this round's.
    device.TakeWrites();
    const auto start = Clock::now();
    if (!host_.Send(command.fromHost)) return std::nullopt;
    std::vector<UsbBytes> writes;
    const Deadline deadline(5s);
    // Every write is kept, not just the one looked for, because the function report may arrive in
    // the same batch and is checked further down.
    while (std::find(writes.begin(), writes.end(), command.outReports.front()) == writes.end()) {
      if (deadline.Passed()) return std::nullopt;
      // Waiting in steps of 100 ms brings the loop back to its deadline check when the device
      // stays silent.
      if (!device.WaitForWrites(1, 100ms)) continue;
      for (UsbBytes& write : device.TakeWrites()) writes.push_back(std::move(write));
    }
    // The time is taken before the wait for the echo, so the echo and the last report are checked
    // but not timed.
    const double elapsed = MicrosecondsSince(start);
    if (!WaitAtHost([&](const HostPacket& p) { return p.raw == command.echo; }, 5s)) return std::nullopt;
    // The echo ends the command, so its last report must be at the device by now; there is no
    // further wait for it.
    for (UsbBytes& write : device.TakeWrites()) writes.push_back(std::move(write));
    if (std::find(writes.begin(), writes.end(), command.outReports.back()) == writes.end()) return std::nullopt;
    return elapsed;
  }

  std::optional<double> DriverReport(int n) {
    const UsbInReport report = PowerusbReport(n);
    // Dropped before the report is pushed, so that a match can only come from a packet read after
    // this point.
    host_.Packets().clear();
    const auto start = Clock::now();
    cm15_.Device().PushIn(report.fromDevice);
    if (!WaitAtHost([&](const HostPacket& p) { return p.raw == report.atHost; }, 5s)) return std::nullopt;
    return MicrosecondsSince(start);
  }

  // Sends the framed report down the link and times its arrival at the device. Only the first
  // write is compared, so a different report ahead of it fails the round.
  std::optional<double> BareWrite(const UsbBytes& report) {
    bare_.TakeWrites();
    const auto start = Clock::now();
    if (!testsupport::WriteAll(bareLink_.get(), BareLibusbFrame(report), 5s)) return std::nullopt;
    if (!bare_.WaitForWrites(1, 5s)) return std::nullopt;
    const double elapsed = MicrosecondsSince(start);
    if (bare_.TakeWrites().front() != report) return std::nullopt;
    return elapsed;
  }

  // The frame may come back over the link in pieces, so bytes gather in bareReceived_ until there
  // are as many as expected. Exactly that many are then removed, matching or not, and any surplus
  // stays for the next call.
  std::optional<double> BareRead(const UsbBytes& report) {
    const std::string expected = BareLibusbFrame(report);
    const auto start = Clock::now();
    bare_.PushIn(report);
    const Deadline deadline(5s);
    while (bareReceived_.size() < expected.size()) {
      pollfd readable{bareLink_.get(), POLLIN, 0};
      if (deadline.Passed()) return std::nullopt;
      if (::poll(&readable, 1, deadline.PollTimeout()) > 0 &&
          testsupport::ReadAvailable(bareLink_.get(), bareReceived_) != testsupport::ReadResult::kOpen) {
        return std::nullopt;
      }
    }
    const double elapsed = MicrosecondsSince(start);
    const bool same = bareReceived_.compare(0, expected.size(), expected) == 0;
    bareReceived_.erase(0, expected.size());
    return same ? std::optional<double>(elapsed) : std::nullopt;
  }

  // Members are destroyed in reverse order: the link and both processes go before the host end and
  // the devices they use.
  FakeCm15 cm15_;
  FakeUsbDevice bare_{BareLayout()};
  HostEnd host_{HostFormat::C};
  std::unique_ptr<ChildProcess> driver_;
  std::unique_ptr<ChildProcess> bareProcess_;
  testsupport::UniqueFd bareLink_;
  // Bytes read from the link that BareRead has not used yet; they carry over between calls.
  std::string bareReceived_;
};

bool ParseSamples(std::istringstream& fields, Samples& into) {
  double value = 0;
  while (fields >> value) into.Add(value);
  return into.Count() > 0;
}

}  // namespace

// Blocks until the child has reported, its pipe has ended or kFiguresWait has passed. Failures are
// left in latency_.failure. An early return is fine for the destructor, because child_ and
// control_ stay at -1 until they are set.
UsbBenchPart::UsbBenchPart(int rounds, int warmUp) {
  int control[2];
  int results[2];
  // Close-on-exec matters for control[1]: if the child's copy outlived the exec, the child would
  // never see the end of its own input.
  if (::pipe2(control, O_CLOEXEC) != 0) {
    latency_.failure = "no pipe";
    return;
  }
  if (::pipe2(results, O_CLOEXEC) != 0) {
    ::close(control[0]);
    ::close(control[1]);
    latency_.failure = "no pipe";
    return;
  }
  // Made before fork: the child only starts itself again.
  std::vector<std::string> arguments = {"pnx-bench", kUsbPartOption, "", std::to_string(rounds),
                                        std::to_string(warmUp)};
  child_ = ::fork();
  if (child_ == 0) {
    // dup2 and dup leave close-on-exec off: both ends outlive the exec.
    ::dup2(control[0], STDIN_FILENO);
    // RunUsbBenchPart reads this number back from argv[2]. It is known only after the dup, hence
    // the blank left in the list.
    arguments[2] = std::to_string(::dup(results[1]));
    std::vector<char*> argv;
    // The pointers lead into the strings of `arguments`, which must not change from here on.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // If this returns, _exit ends the child without running the exit handlers it shares with the
    // parent, and the parent sees the pipe end.
    testsupport::EnsureUmockdevPreload(static_cast<int>(arguments.size()), argv.data());
    ::_exit(127);
  }
  ::close(control[0]);
  ::close(results[1]);
  control_ = control[1];
  if (child_ < 0) {
    ::close(results[0]);
    latency_.failure = "cannot fork";
    return;
  }
  // Lines until the idle driver's, a failure's or the end of the pipe.
  std::string text;
  const Deadline deadline(kFiguresWait);
  bool done = false;
  while (!done && !deadline.Passed()) {
    pollfd readable{results[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (::poll(&readable, 1, deadline.PollTimeout()) <= 0) continue;
    char chunk[65536];
    const ssize_t got = ::read(results[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // The end of the pipe shows only because the parent closed its own results[1] after the fork.
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
    // A read may stop in the middle of a line: "samples report-dri" stays in `text` until its
    // newline has come.
    for (size_t end; !done && (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
      std::istringstream fields(text.substr(0, end));
      std::string kind, key;
      fields >> kind;
      if (kind == "idle") {
        fields >> idleDriver_;
        done = true;
      } else if (kind == "failure") {
        // The rest of the line, spaces included, is the failure text.
        std::getline(fields >> std::ws, latency_.failure);
        done = true;
      } else if (kind == "samples" && fields >> key) {
        // Any key but the first three lands in reportBaseline, so a new key needs its own branch
        // here.
        Samples* into = key == "command-driver"     ? &latency_.commandDriver
                        : key == "command-baseline" ? &latency_.commandBaseline
                        : key == "report-driver"    ? &latency_.reportDriver
                                                    : &latency_.reportBaseline;
        ParseSamples(fields, *into);
      }
    }
  }
  ::close(results[0]);
  if (!done && latency_.failure.empty()) latency_.failure = "the USB part ended without its figures";
}

// Closing control_ makes IdleUntilClosed return in the child, which then quits the driver and
// ends. The child gets 10 seconds for that before it is killed; either way it is reaped here.
UsbBenchPart::~UsbBenchPart() {
  if (control_ >= 0) ::close(control_);
  if (child_ <= 0) return;
  const Deadline deadline(10s);
  int status = 0;
  while (::waitpid(child_, &status, WNOHANG) == 0) {
    if (deadline.Passed()) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      return;
    }
    testsupport::PollSleep(10);
  }
}

// Expects the option, the results descriptor, the rounds and the warm-up, as in "pnx-bench
// --usb-part 7 200 20". Exits with 2 for missing arguments and 1 for a failed measurement.
int RunUsbBenchPart(int argc, char** argv) {
  if (argc < 5) return 2;
  const int results = std::atoi(argv[2]);
  // The dup left this off. The programs started below would otherwise inherit the pipe and hold it
  // open after this process has gone.
  testsupport::SetCloseOnExec(results);
  const int rounds = std::atoi(argv[3]);
  const int warmUp = std::atoi(argv[4]);
  UsbBenchChild child;
  std::string failure = child.Start();
  UsbLatency latency;
  if (failure.empty()) failure = child.Measure(rounds, warmUp, latency);
  if (!failure.empty()) {
    WriteLine(results, "failure powerusb (usb): " + failure);
    child.Quit();
    return 1;
  }
  WriteLine(results, SamplesLine("command-driver", latency.commandDriver));
  WriteLine(results, SamplesLine("command-baseline", latency.commandBaseline));
  WriteLine(results, SamplesLine("report-driver", latency.reportDriver));
  WriteLine(results, SamplesLine("report-baseline", latency.reportBaseline));
  // Has to be the last line, because the parent stops reading at it.
  WriteLine(results, "idle " + std::to_string(child.DriverPid()));
  ::close(results);
  child.IdleUntilClosed(STDIN_FILENO);
  child.Quit();
  return 0;
}

}  // namespace bench
