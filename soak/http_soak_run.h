// One HTTP driver program under the soak: its host end, its process, the
// clock of the run, its warm-up and what every soak checks of the program
// itself (it ends when asked, with no sanitizer report and its resident
// memory flat over the timed run). The harness of each program adds its
// device end, its steps of hostile traffic and what must arrive.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/endpoints.h"
#include "soak/driver_watch.h"
#include "soak/hostile_host.h"
#include "soak/hostile_peer.h"
#include "soak/line_soak.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace soak {

class HttpSoakRun {
 public:
  using Clock = std::chrono::steady_clock;

  HttpSoakRun(std::string name, std::chrono::seconds duration, unsigned seed);

  bench::Rng& Rng() { return rng_; }
  SoakResult& Result() { return result_; }
  int HostPort() const { return host_.Port(); }
  // The time of the warm-up or of the timed run is not up and nothing has
  // failed.
  bool Going() const { return Clock::now() < end_ && result_.failure.empty(); }
  bool Failed() const { return !result_.failure.empty(); }
  // Keeps the first failure only. With PNX_SOAK_STACKS set in the
  // environment (and gdb installed), the driver's call stacks at that
  // moment are added to it.
  void Fail(const std::string& why);

  // Starts the program (argv[0] its name in the build's program folder)
  // and takes its host connection.
  bool Start(std::vector<std::string> argv);

  // Reads the host link for up to `timeoutMs`; the key/value packets that
  // arrived are added to Packets(). Fails the run when the link ended.
  bool Pump(int timeoutMs);
  std::vector<testsupport::HostPacket>& Packets() { return packets_; }
  // Pumps for this long.
  void PumpFor(std::chrono::milliseconds time);

  bool Send(const std::string& packet);
  // A junk packet of this kind from the hostile host.
  bool SendJunk(HostJunk kind);

  // Warms the program up before its memory counts, then starts the timed
  // run: `step` (one step of the harness's hostile traffic, picked by a
  // roll of 0 to 99) with every roll of `everyKind` for a few rounds,
  // `refused` with an oversized packet of every size, then a spell of the
  // hostile mix. A program's memory rises while it first meets its inputs
  // (buffers grow to the largest packet, the first time the peer goes away
  // and comes back); under ASan it rises for some seconds more, as each
  // size class gets its own region and shadow.
  void WarmUp(const std::function<void(int roll)>& step, std::initializer_list<int> everyKind,
              const std::function<void(const std::string& packet)>& refused);

  // Between steps: samples the program's memory and keeps its output
  // flowing.
  void Tick();

  // Asks the program to end and gives the verdict.
  SoakResult Finish();

 private:
  std::string name_;
  std::chrono::seconds duration_;
  bench::Rng rng_;
  Clock::time_point started_ = Clock::now();
  Clock::time_point end_;
  // Readings count once the warm-up is done.
  bool timed_ = false;
  MemoryLevel memory_;
  bench::HostEnd host_;
  std::optional<testsupport::DriverProcess> driver_;
  std::vector<testsupport::HostPacket> packets_;
  // The last packets from the driver, shown with a failure, each with the
  // second of the run it arrived in: a stall shows as a gap.
  std::deque<std::string> lastPackets_;
  SoakResult result_;
};

// Waiting in an HTTP soak for what its harness expects. `take` takes what
// arrived after each read ("" or how the order broke), `missing` says what
// has not come yet and `pending` how much is owed.
class ArrivalWait {
 public:
  ArrivalWait(HttpSoakRun& run, std::function<std::string()> take, std::function<std::string()> missing,
              std::function<size_t()> pending, std::chrono::milliseconds drainTimeout)
      : run_(run),
        take_(std::move(take)),
        missing_(std::move(missing)),
        pending_(std::move(pending)),
        drainTimeout_(drainTimeout) {}

  // Pumps until `done` holds; false, with the run failed (`what`, or what
  // is missing when `what` is empty), when it did not within `timeout`.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds timeout, const std::string& what);
  // Until nothing is pending; a failure also says `when`.
  bool Drain(const std::string& when);

 private:
  HttpSoakRun& run_;
  std::function<std::string()> take_;
  std::function<std::string()> missing_;
  std::function<size_t()> pending_;
  std::chrono::milliseconds drainTimeout_;
};

// A key/value packet's mcmd is `mcmd` and its "addr" is `address`.
bool IsPacket(const testsupport::HostPacket& packet, const std::string& mcmd, const std::string& address);

// The hostile traffic both HTTP soaks run, one step at a time: commands,
// changes at the peer, host junk, bursts, pauses, refused packets and the
// peer going away and coming back. What a command, a change and an arrival
// are is the harness's own.
struct HttpSteps {
  std::function<void()> sendCommand;
  std::function<void()> change;
  // Waits until everything sent has arrived; false (the run failed) when
  // it did not in time, `when` saying where.
  std::function<bool(const std::string& when)> drain;
  std::function<void(const std::string& packet)> refused;
  // Takes what arrived: "" or how the order broke.
  std::function<std::string()> take;
  std::function<size_t()> pending;
};

class HttpTraffic {
 public:
  // `peerThere` is the harness's own: its commands are owed a request only
  // while the peer is there.
  HttpTraffic(HttpSoakRun& run, HostilePeer& peer, std::string peerName, bool& peerThere, HttpSteps steps)
      : run_(run), peer_(peer), peerName_(std::move(peerName)), peerThere_(peerThere), steps_(std::move(steps)) {}

  // One step; `roll` (0 to 99) picks its kind.
  void Step(int roll);
  // The rolls that give every kind of step, for the warm-up.
  static constexpr std::initializer_list<int> kEveryKind = {0, 35, 65, 85, 90, 94, 95, 96, 97};
  // At the end: the peer back and everything in.
  void Finish();

 private:
  HttpSoakRun& run_;
  HostilePeer& peer_;
  std::string peerName_;
  bool& peerThere_;
  HttpSteps steps_;
  HttpSoakRun::Clock::time_point backAt_;
};

}  // namespace soak
