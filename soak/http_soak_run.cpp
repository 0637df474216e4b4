#include "soak/http_soak_run.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>

namespace soak {

using namespace std::chrono_literals;

namespace {

// Under AddressSanitizer every allocation keeps its call stack in a depot
// that is never emptied. These drivers run their event loop re-entrantly
// (a command waiting on its request handles the next ones, several deep),
// so allocations keep arriving by new stacks for as long as they run, and
// the depot's growth would read as theirs (about 2 MB a minute, while the
// same run of the release build stays within 300 kB). Five frames still
// name where a block was allocated and freed.
void KeepAllocationStacksShort() {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string shorter = options && *options ? std::string(options) + ":" : std::string();
  ::setenv("ASAN_OPTIONS", (shorter + "malloc_context_size=5").c_str(), 1);
}

// The HTTP drivers' allocations settle later than a line driver's: their
// working set is reached only after hundreds of requests, each with a
// transfer (and often a connection) of its own, and the first time the
// peer has gone away and come back.
std::chrono::milliseconds Settling(std::chrono::seconds duration) {
  return std::max<std::chrono::milliseconds>(3s, duration / 2);
}

}  // namespace

HttpSoakRun::HttpSoakRun(std::string name, std::chrono::seconds duration, unsigned seed)
    : name_(std::move(name)),
      rng_(seed),
      end_(Clock::now() + duration),
      memory_(Clock::now() + Settling(duration)),
      host_(bench::HostFormat::KeyValue) {
  result_.name = name_;
}

void HttpSoakRun::Fail(const std::string& why) {
  if (result_.failure.empty()) result_.failure = why;
}

bool HttpSoakRun::Start(std::vector<std::string> argv) {
  if (!host_.IsListening()) {
    Fail("no port for the host");
    return false;
  }
  argv[0] = testsupport::ProgramPath(argv[0]);
  KeepAllocationStacksShort();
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
      lastPackets_.push_back(testsupport::Describe(decoded));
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

void HttpSoakRun::Tick() {
  if (!driver_) return;
  driver_->Output();  // keeps its standard output from filling up
  memory_.Sample(driver_->Pid());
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
  // A short run (the gate's 5 s) still shows the figure; it ends before
  // the program has settled, so only a longer one is judged by it.
  if (memory_.Spans(10s) && result_.rssGrowthKb >= 1024) {
    Fail("resident memory grew by " + std::to_string(static_cast<long>(result_.rssGrowthKb)) + " kB");
  }
  return result_;
}

bool IsPacket(const testsupport::HostPacket& packet, const std::string& mcmd, const std::string& address) {
  return packet.IsKeyValue() && packet.Key("mcmd") == mcmd && packet.Key("addr") == address;
}

}  // namespace soak
