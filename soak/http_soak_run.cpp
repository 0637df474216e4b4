#include "soak/http_soak_run.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace soak {

using namespace std::chrono_literals;

namespace {

// Under AddressSanitizer every allocation keeps its call stack in a depot
// that is never emptied. These drivers run their event loop re-entrantly
// (a command waiting on its request handles the next ones, several deep),
// so allocations keep arriving by new stacks for as long as they run, and
// the depot's growth reads as theirs: lampbridge's level rose by 0.4 to
// 1.0 MB in 60 s with whole stacks and stayed within 0.1 MB on the same
// seed with five frames. Five frames still name where a block was
// allocated and freed. Options already in the environment win.
void KeepAllocationStacksShort() {
  std::string options = "malloc_context_size=5";
  if (const char* given = std::getenv("ASAN_OPTIONS"); given && *given) options += std::string(":") + given;
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

// Rounds of every kind of step, then how long the hostile mix runs, before
// memory counts.
constexpr int kWarmUpRounds = 4;
constexpr std::chrono::seconds kWarmUpTime(3);
// Steps between the sizes of the oversized packets the warm-up sends: less
// than the 4 kB between the allocator's size classes at that size.
constexpr size_t kOversizedWarmUpStep = 2500;

// The call stacks of every thread of the process, from gdb attached for a
// moment; "" when gdb could not be run.
std::string StacksOf(pid_t pid) {
  const std::string command = "gdb -batch -nx -p " + std::to_string(pid) + " -ex 'thread apply all bt' 2>&1";
  const std::unique_ptr<FILE, int (*)(FILE*)> gdb(::popen(command.c_str(), "r"), ::pclose);
  if (!gdb) return "";
  std::string text;
  char chunk[4096];
  while (const size_t n = std::fread(chunk, 1, sizeof chunk, gdb.get())) text.append(chunk, n);
  return text;
}

// "12.345": the seconds since `start`, to the millisecond.
std::string SecondsSince(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace

HttpSoakRun::HttpSoakRun(std::string name, std::chrono::seconds duration, unsigned seed)
    : name_(std::move(name)),
      duration_(duration),
      rng_(seed),
      end_(Clock::now() + duration),
      host_(bench::HostFormat::KeyValue) {
  result_.name = name_;
  // Before the harness starts its device end's thread.
  LeaveOutSanitizerQuarantine();
  KeepAllocationStacksShort();
}

void HttpSoakRun::Fail(const std::string& why) {
  if (!result_.failure.empty()) return;
  result_.failure = why + " (at " + SecondsSince(started_) + " s)";
  // Where a program that stalled waits, while it still waits there.
  if (driver_ && std::getenv("PNX_SOAK_STACKS")) {
    result_.failure += "\n    the driver's stacks when it failed:\n" + StacksOf(driver_->Pid());
  }
}

bool HttpSoakRun::Start(std::vector<std::string> argv) {
  if (!host_.IsListening()) {
    Fail("no port for the host");
    return false;
  }
  argv[0] = testsupport::ProgramPath(argv[0]);
  driver_.emplace(std::move(argv));
  if (!host_.Accept(10s)) {
    Fail("the driver did not connect to the host\n" + driver_->Output() + driver_->Errors());
    return false;
  }
  return true;
}

bool HttpSoakRun::Pump(int timeoutMs) {
  pollfd readable{host_.Fd(), POLLIN, 0};
  if (::poll(&readable, 1, timeoutMs) <= 0) return true;
  const bool open = host_.ReadNow();
  for (const bench::HostPacket& packet : host_.Packets()) {
    testsupport::HostPacketCut cut = testsupport::CutHostPackets(packet.raw);
    for (auto& decoded : cut.packets) {
      lastPackets_.push_back(SecondsSince(started_) + " " + testsupport::Describe(decoded));
      if (lastPackets_.size() > 40) lastPackets_.pop_front();
      packets_.push_back(std::move(decoded));
    }
  }
  host_.Packets().clear();
  if (!open) Fail("the host link closed");
  return open;
}

void HttpSoakRun::PumpFor(std::chrono::milliseconds time) {
  const auto until = Clock::now() + time;
  while (Clock::now() < until && Pump(10)) {
  }
}

bool HttpSoakRun::Send(const std::string& packet) {
  if (host_.Send(packet)) return true;
  Fail("the driver stopped reading");
  return false;
}

bool HttpSoakRun::SendJunk(HostJunk kind) {
  ++result_.junk;
  return Send(MakeHostJunk(bench::HostFormat::KeyValue, kind, rng_));
}

void HttpSoakRun::WarmUp(const std::function<void(int roll)>& step, std::initializer_list<int> everyKind,
                         const std::function<void(const std::string& packet)>& refused) {
  for (int round = 0; round < kWarmUpRounds && !Failed(); ++round) {
    for (const int roll : everyKind) {
      if (!Failed()) step(roll);
    }
  }
  for (size_t bytes = kOversizedLeast; bytes <= kOversizedMost && !Failed(); bytes += kOversizedWarmUpStep) {
    ++result_.junk;
    refused(MakeOversizedHostJunk(bench::HostFormat::KeyValue, bytes, rng_));
  }
  std::uniform_int_distribution<int> action(0, 99);
  for (end_ = Clock::now() + kWarmUpTime; Going();) step(action(rng_));
  timed_ = true;
  end_ = Clock::now() + duration_;
}

void HttpSoakRun::Tick() {
  if (!driver_) return;
  driver_->Output();  // keeps its standard output from filling up
  if (timed_) memory_.Sample(driver_->Pid());
}

SoakResult HttpSoakRun::Finish() {
  if (!driver_) return result_;
  result_.rssGrowthKb = memory_.GrowthKb();
  if (!result_.failure.empty()) {
    result_.failure += "\n    the driver's last packets:";
    for (const std::string& line : lastPackets_) result_.failure += "\n      " + line;
  }
  host_.Send(testsupport::EncodeCcm('Q'));
  const std::optional<int> exit = driver_->WaitForExit(10s);
  const std::string errors = driver_->Errors();
  if (SanitizerReport(errors)) {
    result_.failure = "sanitizer report:\n" + errors;
  } else if (!exit) {
    Fail("did not end when asked");
  } else if (*exit != 0) {
    Fail("ended with status " + std::to_string(*exit) + "\n" + errors);
  }
  if (result_.rssGrowthKb >= 1024) {
    Fail("resident memory grew by " + std::to_string(static_cast<long>(result_.rssGrowthKb)) + " kB");
  }
  return result_;
}

bool ArrivalWait::Until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                        const std::string& what) {
  const auto until = HttpSoakRun::Clock::now() + timeout;
  while (!run_.Failed() && !done()) {
    if (HttpSoakRun::Clock::now() >= until) {
      run_.Fail(what.empty() ? missing_() : what);
      break;
    }
    run_.Pump(10);
    if (std::string broke = take_(); !broke.empty()) run_.Fail(broke);
  }
  return !run_.Failed();
}

bool ArrivalWait::Drain(const std::string& when) {
  if (Until([this] { return pending_() == 0; }, drainTimeout_, "")) return true;
  run_.Result().failure += " (" + when + ")";
  return false;
}

bool IsPacket(const testsupport::HostPacket& packet, const std::string& mcmd, const std::string& address) {
  return packet.IsKeyValue() && packet.Key("mcmd") == mcmd && packet.Key("addr") == address;
}

namespace {
// Steps may run this far ahead of what has arrived.
constexpr size_t kMostPending = 60;
}  // namespace

void HttpTraffic::Step(int roll) {
  if (!peerThere_ && HttpSoakRun::Clock::now() >= backAt_) {
    if (!peer_.ComeBack()) run_.Fail("the " + peerName_ + " could not come back on its port");
    peerThere_ = true;
  }
  if (roll < 35) {
    steps_.sendCommand();
  } else if (roll < 65) {
    steps_.change();
  } else if (roll < 85) {
    run_.SendJunk(HostJunk::Random);
  } else if (roll < 90) {
    // A burst of commands with changes among them.
    for (int i = 0; i < 20 && !run_.Failed(); ++i) {
      steps_.sendCommand();
      if (i % 4 == 0) steps_.change();
    }
  } else if (roll < 94) {
    // A pause, with everything sent so far arriving.
    if (steps_.drain("after a pause")) run_.PumpFor(std::chrono::milliseconds(100));
  } else if (roll < 97) {
    ++run_.Result().junk;
    steps_.refused(
        MakeHostJunk(bench::HostFormat::KeyValue, roll % 2 ? HostJunk::Oversized : HostJunk::Short, run_.Rng()));
  } else if (peerThere_) {
    // Commands the driver has not taken yet would fail with the peer gone.
    if (steps_.drain("before the " + peerName_ + " went away")) {
      peer_.GoAway();
      ++run_.Result().deviceLosses;
      peerThere_ = false;
      backAt_ = HttpSoakRun::Clock::now() + std::chrono::milliseconds(300 + std::uniform_int_distribution<int>(0, 99)(run_.Rng()) * 17);
    }
  }
  run_.Pump(2);
  if (std::string broke = steps_.take(); !broke.empty()) run_.Fail(broke);
  if (steps_.pending() > kMostPending) steps_.drain("running ahead");
  run_.Tick();
}

void HttpTraffic::Finish() {
  if (!peerThere_ && !run_.Failed() && !peer_.ComeBack()) {
    run_.Fail("the " + peerName_ + " could not come back on its port");
  }
  if (!run_.Failed()) steps_.drain("at the end");
}

}  // namespace soak
