#include "soak/line_soak.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "bench/session.h"
#include "soak/driver_watch.h"
#include "soak/hostile_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace soak {
namespace {

using Clock = std::chrono::steady_clock;
using bench::Session;
using namespace std::chrono_literals;

// Rounds of every kind of traffic, then how long the hostile mix runs,
// before memory counts.
constexpr int kWarmUpRounds = 4;
constexpr std::chrono::seconds kWarmUpTime(3);
// Steps between the sizes of the oversized packets the warm-up sends: less
// than the 4 kB between the allocator's size classes at that size.
constexpr size_t kOversizedWarmUpStep = 2500;

// What must still arrive, in the order it was sent.
class Expected {
 public:
  explicit Expected(const bench::DriverRow& row) : row_(row) {}

  void Command(const bench::Command& command) {
    atDevice_.push_back(command.atDevice);
    if (command.ackAtHost.empty()) return;
    const std::string notTaken =
        command.notTakenAtHost.empty() ? "" : bench::Canonical(row_.format, command.notTakenAtHost);
    acks_.push_back({bench::Canonical(row_.format, command.ackAtHost), notTaken, reportsArrived_});
  }
  void Report(const bench::Report& report) {
    reports_.push_back(bench::MaskFree(bench::Canonical(row_.format, report.atHost), row_.reportFreeBytes));
  }
  int NotTaken() const { return notTaken_; }
  int LetGo() const { return letGo_; }
  // Commands that may all have been let go are not waited for.
  size_t Pending() const {
    const size_t acks = MayAllBeLetGo(acks_.size()) ? 0 : acks_.size();
    return atDevice_.size() + acks + reports_.size();
  }
  // Commands not yet at the device or not yet acknowledged.
  size_t PendingCommands() const { return std::max(atDevice_.size(), acks_.size()); }

  // Takes what arrived; "" or how the order broke.
  std::string Take(Session& session) {
    std::string& device = session.Device().Received();
    while (!atDevice_.empty()) {
      const size_t at = device.find(atDevice_.front());
      if (at == std::string::npos) break;
      device.erase(0, at + atDevice_.front().size());
      atDevice_.pop_front();
    }
    // Keep the tail only: a command may be split across reads.
    if (device.size() > 65536) device.erase(0, device.size() - 4096);
    for (const bench::HostPacket& packet : session.Host().Packets()) {
      // Commands before the one answered were let go by reports, if there
      // were reports enough to let them go.
      size_t answered = 0;
      while (answered < acks_.size() && !acks_[answered].Answers(packet.canonical)) ++answered;
      if (answered > 0 && answered < acks_.size() && MayAllBeLetGo(answered)) LetGo(answered);
      if (!acks_.empty() && acks_.front().Answers(packet.canonical)) {
        if (packet.canonical != acks_.front().taken) ++notTaken_;
        acks_.pop_front();
        continue;
      }
      if (!reports_.empty() && bench::MaskFree(packet.canonical, row_.reportFreeBytes) == reports_.front()) {
        reports_.pop_front();
        ++reportsArrived_;
        continue;
      }
      for (size_t i = 1; i < acks_.size(); ++i) {
        if (acks_[i].Answers(packet.canonical)) {
          return "an acknowledgement came before an earlier one, which is lost: " +
                 testsupport::Printable(packet.canonical) + " before " + testsupport::Printable(acks_.front().taken);
        }
      }
      for (size_t i = 1; i < reports_.size(); ++i) {
        if (bench::MaskFree(packet.canonical, row_.reportFreeBytes) == reports_[i]) {
          return "a report came before an earlier one, which is lost";
        }
      }
    }
    session.Host().Packets().clear();
    return "";
  }

  std::string Missing() const {
    if (!atDevice_.empty()) {
      return std::to_string(atDevice_.size()) + " commands never reached the device (the first: " +
             testsupport::Printable(atDevice_.front()) + ")";
    }
    if (!acks_.empty()) return std::to_string(acks_.size()) + " commands were never acknowledged";
    if (!reports_.empty()) return std::to_string(reports_.size()) + " reports never reached the host";
    return "";
  }

 private:
  const bench::DriverRow& row_;
  std::deque<std::string> atDevice_;
  // A command's acknowledgement, or its "not taken" answer when the device
  // crossed it (empty when that cannot happen).
  struct Ack {
    std::string taken;
    std::string notTaken;
    // Reports that had reached the host when the command was sent: only
    // later ones can let it go.
    long reportsBefore = 0;
    bool Answers(const std::string& packet) const {
      return packet == taken || (!notTaken.empty() && packet == notTaken);
    }
  };

  // A report that reaches the host lets go the one command the driver holds
  // then, which may be any command sent before the report arrived (the
  // driver may have taken a late answer of the controller for its own, so
  // its own callback comes after the report). Can each of the oldest
  // `count` commands have its own such report? Reports are handed out
  // oldest first, each once.
  bool MayAllBeLetGo(size_t count) const {
    if (!row_.reportLetsCommandGo) return count == 0;
    long used = reportsUsed_;
    for (size_t i = 0; i < count; ++i) {
      used = std::max(used, acks_[i].reportsBefore) + 1;
      if (used > reportsArrived_) return false;
    }
    return true;
  }
  void LetGo(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      reportsUsed_ = std::max(reportsUsed_, acks_.front().reportsBefore) + 1;
      acks_.pop_front();
      ++letGo_;
    }
  }

  std::deque<Ack> acks_;
  int notTaken_ = 0;
  int letGo_ = 0;
  std::deque<std::string> reports_;
  // Reports that reached the host, and of those the last that let a
  // command go (numbered from 1).
  long reportsArrived_ = 0;
  long reportsUsed_ = 0;
};

}  // namespace

SoakResult SoakLineRow(const bench::DriverRow& row, std::chrono::seconds duration, unsigned seed) {
  SoakResult result;
  result.name = row.name;
  bench::Rng rng(seed);
  // Before the session's helpers start any thread: setenv is not safe beside
  // another thread's getenv.
  LeaveOutSanitizerQuarantine();
  Session session(row);
  if (!session.IsReady()) {
    result.failure = "no pseudo-terminal or port";
    return result;
  }
  testsupport::DriverProcess driver(
      row.commandLine(testsupport::ProgramPath(row.program), session.Host().Port(), session.Device()));
  if (std::string failure = session.Connect(); !failure.empty()) {
    result.failure = failure + "\n" + driver.Output() + driver.Errors();
    return result;
  }
  Expected expected(row);
  int commandNumber = 0;
  int reportNumber = 0;

  // The time the pending commands take by design.
  const auto commandsTime = [&] { return row.commandTime * static_cast<long>(expected.PendingCommands()); };
  // Pumps until what was sent has arrived; false when it did not in time
  // (the time the pending commands take by design added).
  const auto drain = [&](std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout + commandsTime();
    while (expected.Pending() > 0 && Clock::now() < until) {
      if (!session.Pump(10)) break;
      if (result.failure = expected.Take(session); !result.failure.empty()) return false;
    }
    return expected.Pending() == 0;
  };
  const auto sendCommand = [&] {
    const bench::Command command = row.command(commandNumber++ % row.sequenceModulo);
    expected.Command(command);
    ++result.commands;
    return session.Host().Send(command.fromHost);
  };
  const auto sendReport = [&] {
    const bench::Report report = row.report(reportNumber++ % row.sequenceModulo);
    expected.Report(report);
    ++result.reports;
    return session.Device().Write(report.fromDevice);
  };

  // A packet whose length the driver refuses, everything before it in first
  // and a pause after it.
  const auto sendRefused = [&](const std::string& packet) {
    if (!drain(5s) && result.failure.empty()) result.failure = expected.Missing() + " (before a refused packet)";
    ++result.junk;
    const bool sent = session.Host().Send(packet);
    const auto until = Clock::now() + 100ms;
    while (Clock::now() < until) session.Pump(10);
    return sent;
  };

  // One step of hostile traffic; `roll` (0 to 99) picks its kind.
  const auto step = [&](int roll) {
    bool sent = true;
    if (roll < 30 && row.command) {
      sent = sendCommand();
    } else if (roll < 60 && row.report) {
      sent = sendReport();
    } else if (roll < 75) {
      ++result.junk;
      sent = session.Host().Send(MakeHostJunk(row.format, HostJunk::Random, rng));
    } else if (roll < 90) {
      // (A row without device junk leaves this turn out rather than fall
      // through to a burst.)
      if (row.deviceJunk) {
        ++result.junk;
        if (row.junkDropsItsRead && !drain(5s) && result.failure.empty()) {
          result.failure = expected.Missing() + " (before device junk)";
        }
        sent = session.Device().Write(row.deviceJunk(rng));
        const auto until = Clock::now() + (row.junkDropsItsRead ? 50ms : 0ms);
        while (Clock::now() < until) session.Pump(10);
      }
    } else if (roll < 93) {
      // A burst both ways.
      for (int i = 0; i < 20 && sent; ++i) sent = (row.command ? sendCommand() : true) && (row.report ? sendReport() : true);
    } else if (roll < 96) {
      // A pause, with everything sent so far arriving.
      if (!drain(5s) && result.failure.empty()) result.failure = expected.Missing() + " (after a pause)";
      const auto until = Clock::now() + 100ms;
      while (Clock::now() < until) session.Pump(10);
    } else if (roll < 98 && row.format == bench::HostFormat::KeyValue) {
      // (A C driver ends on a host packet whose length it refuses, as the
      // host link of those programs says; only the framework drivers go on.)
      // A packet shorter or longer than the driver takes: it may drop what
      // is pending on the link with it, so everything before must be in
      // first.
      sent = sendRefused(MakeHostJunk(row.format, roll % 2 ? HostJunk::Oversized : HostJunk::Short, rng));
    } else if (row.reconnects) {
      if (!drain(5s) && result.failure.empty()) result.failure = expected.Missing() + " (before the device went away)";
      ++result.deviceLosses;
      if (!session.DeviceGoesAway()) result.failure = "the driver did not come back to its device";
    }
    if (!sent && result.failure.empty()) result.failure = "the driver stopped reading";
    if (!session.Pump(0) && result.failure.empty()) result.failure = "a link closed";
    if (result.failure.empty()) result.failure = expected.Take(session);
    // Never run far ahead of the driver: it is soaked, not flooded.
    if ((expected.Pending() > 60 || commandsTime() > 5s) && !drain(5s) && result.failure.empty()) {
      result.failure = expected.Missing();
    }
    driver.Output();  // keeps its standard output from filling up
  };

  // Warm-up: every kind of traffic, the biggest packets among it, then a
  // spell of the hostile mix, before memory counts. A program's memory
  // rises while it first meets its inputs (buffers grow to the largest
  // packet); under ASan it rises for some seconds more, as each size class
  // gets its own region and shadow.
  // Reading memory at a fixed share of the run instead made a 5 s soak
  // measure that rise itself.
  static constexpr int kWarmUpRolls[] = {0, 30, 60, 75, 90, 93, 96, 97, 98};
  for (int round = 0; round < kWarmUpRounds && result.failure.empty(); ++round) {
    for (const int roll : kWarmUpRolls) {
      if (result.failure.empty()) step(roll);
    }
  }
  // Oversized packets of every size in their range, so that no size of
  // buffer or allocation is first met during the timed run.
  for (size_t bytes = kOversizedLeast; bytes <= kOversizedMost && row.format == bench::HostFormat::KeyValue &&
                                       result.failure.empty();
       bytes += kOversizedWarmUpStep) {
    if (!sendRefused(MakeOversizedHostJunk(row.format, bytes, rng)) && result.failure.empty()) {
      result.failure = "the driver stopped reading";
    }
  }
  std::uniform_int_distribution<int> action(0, 99);
  for (const auto warmed = Clock::now() + kWarmUpTime; Clock::now() < warmed && result.failure.empty();) {
    step(action(rng));
  }

  // Growth is the rise of memory's usual level over the timed run: the
  // median of the readings in its last quarter against that of its first.
  // A leak or a queue without bound raises the level and is caught; a
  // single reading taken while a 60 kB packet is in flight is not growth
  // (ASan keeps such a peak resident in its size class until it hands the
  // pages back, seconds later).
  MemoryLevel memory;
  const auto end = Clock::now() + duration;
  while (Clock::now() < end && result.failure.empty()) {
    step(action(rng));
    memory.Sample(driver.Pid());
  }
  result.rssGrowthKb = memory.GrowthKb();
  if (result.failure.empty() && !drain(10s)) result.failure = expected.Missing();
  result.notTaken = expected.NotTaken();
  result.letGo = expected.LetGo();
  if (!result.failure.empty()) {
    // What the device last received, for the reproducer.
    const std::string& tail = session.Device().Received();
    result.failure += "\n    device received last: " + testsupport::Printable(tail.substr(tail.size() > 200 ? tail.size() - 200 : 0));
  }
  session.Host().Send(row.quit);
  const std::optional<int> exit = driver.WaitForExit(10s);
  const std::string errors = driver.Errors();
  if (SanitizerReport(errors)) {
    result.failure = "sanitizer report:\n" + errors;
  } else if (!exit) {
    if (result.failure.empty()) result.failure = "did not end when asked";
  } else if (*exit != 0 && result.failure.empty()) {
    result.failure = "ended with status " + std::to_string(*exit) + "\n" + errors;
  }
  if (result.failure.empty() && result.rssGrowthKb >= 1024) {
    result.failure = "resident memory grew by " + std::to_string(static_cast<long>(result.rssGrowthKb)) + " kB";
  }
  return result;
}

}  // namespace soak
