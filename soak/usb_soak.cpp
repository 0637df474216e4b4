#include "soak/usb_soak.h"

#include <poll.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <span>

#include "bench/endpoints.h"
#include "bench/powerusb_traffic.h"
#include "bench/usb_traffic.h"
#include "cdrivers/linkusb/tests/fake_powerlinc.h"
#include "cdrivers/powerusb/tests/fake_cm15.h"
#include "cdrivers/radiousb/tests/fake_cm19.h"
#include "soak/hostile_host.h"
#include "soak/driver_watch.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/deadline.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/usb/usb_testbed.h"

namespace soak {
namespace {

using Clock = std::chrono::steady_clock;
using bench::UsbBytes;
using testsupport::Deadline;
using namespace std::chrono_literals;

// One USB program under soak: how it is started, its interface on the
// emulated bus, the traffic it takes and the reports it sends, and the
// pace it keeps.
struct UsbSoakRow {
  const char* name;
  const char* program;
  const char* interfaceName;
  std::unique_ptr<testsupport::AnsweringUsbDevice> (*makeDevice)();
  bench::UsbTraffic traffic;
  // Its log line once the interface is up, and the OUT reports of the start.
  const char* readyLine;
  size_t startWrites;
  // Its log line when the interface has left; nullptr for a program that
  // ends then (the host starts it again), which is not unplugged here.
  const char* unpluggedLine;
  // The echo's result byte when the interface never acknowledged a
  // command (a busy interface): the driver's documented answer, not a
  // loss; -1 for none.
  int notAcknowledged;
  // Commands or reports in a burst, and how far the soak may run ahead of
  // the driver: it is soaked, not flooded.
  int burst;
  size_t mostPending;
};

// The PowerLinc's driver pauses a second in every turn that finds no
// report waiting and takes one host packet a turn: it is fed slowly.
const UsbSoakRow kUsbSoakRows[] = {
    {"powerusb (usb)", "powerusb", "cm15a", []() -> std::unique_ptr<testsupport::AnsweringUsbDevice> {
       return std::make_unique<FakeCm15>();
     },
     bench::kPowerusbTraffic, "CM15: Ready !", 1, "CM15: CM15 has terminated service (USB unplugged ?)", 0x81, 20, 60},
    {"radiousb (usb)", "radiousb", "cm19a", []() -> std::unique_ptr<testsupport::AnsweringUsbDevice> {
       return std::make_unique<FakeCm19>();
     },
     bench::kRadiousbTraffic, "CM19: Ready !", 2, "CM19: CM19 has terminated service (USB unplugged ?)", -1, 20, 60},
    {"linkusb (usb)", "linkusb", "plink", []() -> std::unique_ptr<testsupport::AnsweringUsbDevice> {
       return std::make_unique<FakePowerlinc>(2);
     },
     bench::kLinkusbTraffic, "PlinkCU: USB Powerlinc device initialized", 4, nullptr, -1, 2, 3},
    {"linkusb1 (usb)", "linkusb1", "plink", []() -> std::unique_ptr<testsupport::AnsweringUsbDevice> {
       return std::make_unique<FakePowerlinc>(1);
     },
     bench::kLinkusbTraffic, "Plink: USB Powerlinc device initialized", 4, nullptr, -1, 2, 3},
};

// A valid command may wait out an interface that stays busy: five
// acknowledgement waits and pauses for its address, five for its function.
constexpr auto kDrainWait = 60s;
constexpr auto kLeastBetweenUnplugs = 3s;
// Unplugs of the warm-up (the first after every kind of traffic, the
// others after a command and a report), then how long the hostile mix
// runs, before memory counts.
constexpr int kWarmUpUnplugs = 5;
constexpr auto kWarmUpTime = 3s;
// One report in this many comes while the driver is busy with the host.
constexpr int kCollisionOdds = 32;

std::string Hex(const UsbBytes& bytes) {
  std::string text;
  char pair[4];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", byte);
    text += pair;
  }
  return text;
}

// What must still arrive, in the order it was sent: the echo of every
// host packet (junk is echoed too, with its result), the OUT reports of
// every valid command, the host packet of every valid report.
class Expected {
 public:
  explicit Expected(const UsbSoakRow& row) : row_(row) {}

  void Command(int n) { host_.push_back({row_.traffic.command(n), true}); }
  void Junk(const std::string& packet) { host_.push_back({{packet, {}, packet}, false}); }
  void Report(int n) { reports_.push_back(row_.traffic.report(n).atHost); }
  // Host packets not echoed yet: the driver is busy with the host.
  bool HostInFlight() const { return !host_.empty(); }
  size_t Pending() const { return host_.size() + reports_.size(); }
  long Refused() const { return refused_; }

  // Takes what reached the device and the host; "" or how the order broke.
  std::string Take(std::vector<UsbBytes> writes, std::vector<bench::HostPacket>& packets) {
    for (UsbBytes& write : writes) writes_.push_back(std::move(write));
    for (const bench::HostPacket& packet : packets) {
      if (std::string failure = TakePacket(packet.raw); !failure.empty()) return failure;
    }
    packets.clear();
    // OUT reports before the last matched one are done with.
    writes_.erase(writes_.begin(), writes_.begin() + static_cast<std::ptrdiff_t>(cursor_));
    cursor_ = 0;
    if (writes_.size() > 4096) writes_.erase(writes_.begin(), writes_.end() - 1024);
    return "";
  }

  std::string Missing() const {
    const auto valid = std::count_if(host_.begin(), host_.end(), [](const Sent& s) { return s.valid; });
    if (valid > 0) return std::to_string(valid) + " valid commands were never echoed";
    if (!host_.empty()) return std::to_string(host_.size()) + " junk packets were never echoed";
    if (!reports_.empty()) return std::to_string(reports_.size()) + " reports never reached the host";
    return "";
  }

 private:
  struct Sent {
    bench::UsbCommand command;  // junk: only its echo
    bool valid = false;
  };

  static bool SameButResult(const std::string& a, const std::string& b) {
    return a.size() == b.size() && a.size() > 7 && a.compare(0, 7, b, 0, 7) == 0 && a.compare(8, a.npos, b, 8) == 0;
  }

  // The echo of a valid command: it was done, or refused as busy.
  std::string Echoed(const bench::UsbCommand& command, std::uint8_t result) {
    if (result == row_.notAcknowledged) {
      ++refused_;
      return "";
    }
    if (result != 0) return "a valid command was answered with result " + std::to_string(result);
    // Done: each of its OUT reports reached the device, in order (a report
    // may be written again after a busy answer).
    auto at = writes_.begin() + static_cast<std::ptrdiff_t>(cursor_);
    for (const UsbBytes& report : command.outReports) {
      at = std::find(at, writes_.end(), report);
      if (at == writes_.end()) return "a command echoed as done never reached the device whole (missing " + Hex(report) + ")";
      ++at;
    }
    cursor_ = static_cast<size_t>(at - writes_.begin());
    return "";
  }

  std::string TakePacket(const std::string& raw) {
    for (size_t i = 0; i < host_.size(); ++i) {
      if (!SameButResult(raw, host_[i].command.echo)) continue;
      // Packets are echoed in the order they came: an echo skipped over
      // is lost (a junk packet's echo is not asked for).
      for (size_t j = 0; j < i; ++j) {
        if (host_[j].valid) return "a host packet was echoed before a valid command sent earlier, which is lost";
      }
      const Sent sent = host_[i];
      host_.erase(host_.begin(), host_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return sent.valid ? Echoed(sent.command, static_cast<std::uint8_t>(raw[7])) : "";
    }
    if (!reports_.empty() && raw == reports_.front()) {
      reports_.pop_front();
      return "";
    }
    for (size_t i = 1; i < reports_.size(); ++i) {
      if (raw == reports_[i]) return "a report came before an earlier one, which is lost";
    }
    return "";
  }

  const UsbSoakRow& row_;
  std::deque<Sent> host_;
  std::deque<std::string> reports_;
  std::vector<UsbBytes> writes_;
  size_t cursor_ = 0;
  long refused_ = 0;
};

class UsbSoak {
 public:
  UsbSoak(const UsbSoakRow& row, std::chrono::seconds duration, unsigned seed)
      : row_(row), duration_(duration), rng_(seed), device_(row.makeDevice()), expected_(row) {
    result_.name = row.name;
  }

  SoakResult Run() {
    testsupport::UsbTestbed::Instance();
    device_->Plug();
    driver_ = std::make_unique<testsupport::DriverProcess>(
        bench::UsbCommandLine(testsupport::ProgramPath(row_.program), host_.Port(), row_.interfaceName));
    if (std::string failure = Connect(); !failure.empty()) {
      result_.failure = failure + "\n" + driver_->Output() + driver_->Errors();
      return result_;
    }
    WarmUp();
    Loop();
    if (result_.failure.empty() && !Drain(kDrainWait)) result_.failure = expected_.Missing();
    Finish();
    return result_;
  }

 private:
  std::string Connect() {
    if (!host_.Accept(5s)) return "the driver did not connect to the host";
    if (!WaitForLog(row_.readyLine, 20s)) return "the driver never said it is ready";
    if (!device_->Device().WaitForWrites(row_.startWrites, 5s)) return "the driver did not write its start";
    device_->Device().TakeWrites();
    return "";
  }

  // Reads the host once, waiting at most `timeoutMs`, and checks what came.
  bool Pump(int timeoutMs) {
    pollfd readable{host_.Fd(), POLLIN, 0};
    if (::poll(&readable, 1, timeoutMs) > 0 && !host_.ReadNow()) {
      if (result_.failure.empty()) result_.failure = "the host link closed";
      return false;
    }
    if (result_.failure.empty()) result_.failure = expected_.Take(device_->Device().TakeWrites(), host_.Packets());
    driver_->Output();  // keeps its standard output from filling up
    return result_.failure.empty();
  }

  bool Drain(std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    while (expected_.Pending() > 0 && !deadline.Passed()) {
      if (!Pump(10)) return false;
    }
    return expected_.Pending() == 0;
  }

  // Waits for a log line while everything else is checked as it comes.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    for (;;) {
      for (const bench::HostPacket& packet : host_.Packets()) {
        if (packet.raw.find(text) != std::string::npos) return true;
      }
      if (deadline.Passed()) return false;
      pollfd readable{host_.Fd(), POLLIN, 0};
      if (::poll(&readable, 1, deadline.PollTimeout(10ms)) > 0 && !host_.ReadNow()) return false;
    }
  }

  void SendCommand() {
    BeforeHostTraffic();
    const int n = commandNumber_++ % row_.traffic.sequenceModulo;
    expected_.Command(n);
    ++result_.commands;
    if (!host_.Send(row_.traffic.command(n).fromHost) && result_.failure.empty()) {
      result_.failure = "the driver stopped reading";
    }
  }

  void SendHostJunk() {
    BeforeHostTraffic();
    const std::string packet = MakeHostJunk(bench::HostFormat::C, HostJunk::Random, rng_);
    expected_.Junk(packet);
    ++result_.junk;
    if (!host_.Send(packet) && result_.failure.empty()) result_.failure = "the driver stopped reading";
  }

  // The power line carries one transmission at a time: while the interface
  // sends a command for the host it receives nothing, and it sends the
  // reports it received before it takes the next command. So reports wait
  // until the driver has answered every host packet, and host packets
  // until the driver has taken every report, except for a collision now
  // and then: a report that comes between a command and its
  // acknowledgement, which the driver takes for a busy interface (it
  // waits two seconds and sends again).
  bool Collision() { return std::uniform_int_distribution<int>(0, kCollisionOdds - 1)(rng_) == 0; }

  void BeforeHostTraffic() {
    if (Collision()) return;
    if (!device_->Device().WaitForInTaken(kDrainWait) && result_.failure.empty()) {
      result_.failure = "the driver stopped reading the interface";
    }
  }

  void BeforeDeviceTraffic() {
    if (!expected_.HostInFlight() || Collision()) return;
    const Deadline deadline(kDrainWait);
    while (expected_.HostInFlight() && !deadline.Passed() && Pump(10)) {
    }
    if (expected_.HostInFlight() && result_.failure.empty()) result_.failure = expected_.Missing();
  }

  void SendReport() {
    const int n = reportNumber_++ % row_.traffic.sequenceModulo;
    expected_.Report(n);
    ++result_.reports;
    device_->Device().PushIn(row_.traffic.report(n).fromDevice);
  }

  // The interface is unplugged and plugged in again: everything sent
  // before must be in first; the driver says the interface left and takes
  // it again when it comes back.
  void Unplug() {
    if (!Drain(kDrainWait)) {
      if (result_.failure.empty()) result_.failure = expected_.Missing() + " (before the interface went away)";
      return;
    }
    ++result_.deviceLosses;
    lastUnplug_ = Clock::now();
    device_->Unplug();
    if (!WaitForLog(row_.unpluggedLine, 10s)) {
      result_.failure = "the driver did not notice the interface leaving";
      return;
    }
    host_.Packets().clear();
    device_->Plug();
    if (!device_->Device().WaitForReader(10s)) result_.failure = "the driver did not take the interface again";
  }

  // One step of hostile traffic; `roll` (0 to 99) picks its kind.
  void Step(int roll) {
    if (roll < 28) {
      SendCommand();
    } else if (roll < 56) {
      BeforeDeviceTraffic();
      SendReport();
    } else if (roll < 68) {
      SendHostJunk();
    } else if (roll < 86) {
      ++result_.junk;
      BeforeDeviceTraffic();
      device_->Device().PushIn(row_.traffic.deviceJunk(rng_));
    } else if (roll < 88) {
      // A burst of commands.
      for (int i = 0; i < row_.burst; ++i) SendCommand();
    } else if (roll < 90) {
      // A burst of reports.
      BeforeDeviceTraffic();
      for (int i = 0; i < row_.burst; ++i) SendReport();
    } else if (roll < 94) {
      // A pause, with everything sent so far arriving.
      if (!Drain(kDrainWait) && result_.failure.empty()) result_.failure = expected_.Missing() + " (after a pause)";
      const Deadline pause(100ms);
      while (!pause.Passed() && Pump(10)) {
      }
    } else if (roll < 96 && row_.unpluggedLine != nullptr && Clock::now() - lastUnplug_ > kLeastBetweenUnplugs) {
      Unplug();
    }
    Pump(0);
    if (expected_.Pending() > row_.mostPending && !Drain(kDrainWait) && result_.failure.empty()) {
      result_.failure = expected_.Missing();
    }
  }

  // Warm-up: every kind of traffic and the interface leaving and coming
  // back a few times, then a spell of the hostile mix, before memory
  // counts: the driver's memory rises while it first meets its inputs and
  // its first departures, and under ASan for some seconds more.
  void WarmUp() {
    static constexpr int kEveryKind[] = {0, 28, 56, 68, 86, 88, 90, 94};
    static constexpr int kCommandAndReport[] = {0, 28};
    const int rounds = row_.unpluggedLine != nullptr ? kWarmUpUnplugs : 1;
    for (int round = 0; round < rounds && result_.failure.empty(); ++round) {
      for (const int roll : round == 0 ? std::span<const int>(kEveryKind) : std::span<const int>(kCommandAndReport)) {
        if (result_.failure.empty()) Step(roll);
      }
      if (result_.failure.empty() && row_.unpluggedLine != nullptr) Unplug();
    }
    std::uniform_int_distribution<int> action(0, 99);
    for (const Deadline warmed(kWarmUpTime); !warmed.Passed() && result_.failure.empty();) Step(action(rng_));
  }

  void Loop() {
    std::uniform_int_distribution<int> action(0, 99);
    MemoryLevel memory;
    const Deadline end(duration_);
    while (!end.Passed() && result_.failure.empty()) {
      Step(action(rng_));
      memory.Sample(driver_->Pid());
    }
    result_.rssGrowthKb = memory.GrowthKb();
  }

  void Finish() {
    if (expected_.Refused() > 0) {
      result_.detail = std::to_string(expected_.Refused()) + " valid commands answered as not acknowledged (busy)";
    }
    host_.Send(testsupport::EncodeCCcm('Q'));
    const std::optional<int> exit = driver_->WaitForExit(10s);
    const std::string errors = driver_->Errors();
    if (SanitizerReport(errors)) {
      result_.failure = "sanitizer report:\n" + errors;
    } else if (!exit) {
      if (result_.failure.empty()) result_.failure = "did not end when asked";
    } else if (*exit != 0 && result_.failure.empty()) {
      result_.failure = "ended with status " + std::to_string(*exit) + "\n" + errors;
    }
    if (result_.failure.empty() && result_.rssGrowthKb >= 1024) {
      result_.failure = "resident memory grew by " + std::to_string(static_cast<long>(result_.rssGrowthKb)) + " kB";
    }
  }

  const UsbSoakRow& row_;
  std::chrono::seconds duration_;
  bench::Rng rng_;
  SoakResult result_;
  std::unique_ptr<testsupport::AnsweringUsbDevice> device_;
  bench::HostEnd host_{bench::HostFormat::C};
  std::unique_ptr<testsupport::DriverProcess> driver_;
  Expected expected_;
  int commandNumber_ = 0;
  int reportNumber_ = 0;
  Clock::time_point lastUnplug_ = Clock::now();
};

}  // namespace

const std::vector<UsbRow>& UsbRows() {
  static const std::vector<UsbRow> rows = [] {
    std::vector<UsbRow> names;
    for (const UsbSoakRow& row : kUsbSoakRows) names.push_back({row.name, true});
    return names;
  }();
  return rows;
}

bool IsUsbRow(const std::string& name) {
  const auto& rows = UsbRows();
  return std::any_of(rows.begin(), rows.end(), [&](const UsbRow& row) { return row.name == name; });
}

void RunUsbRowUnderPreload(const std::string& name, int seconds, unsigned seed) {
  std::vector<std::string> arguments = {"pnx-soak", kUsbRowOption, name, std::to_string(seconds),
                                        std::to_string(seed)};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  testsupport::EnsureUmockdevPreload(static_cast<int>(arguments.size()), argv.data());
}

SoakResult SoakUsbRow(const std::string& name, std::chrono::seconds duration, unsigned seed) {
  // Before the emulated bus or the driver starts any thread.
  LeaveOutSanitizerQuarantine();
  for (const UsbSoakRow& row : kUsbSoakRows) {
    if (name == row.name) return UsbSoak(row, duration, seed).Run();
  }
  SoakResult result;
  result.name = name;
  result.failure = "no such USB row";
  return result;
}

}  // namespace soak
