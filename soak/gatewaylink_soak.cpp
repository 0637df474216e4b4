// gatewaylink under a hostile host and a hostile controller.
//
// What must arrive, and why only that:
// - Every set-value command for the dimmer reaches the controller as its
//   request while the controller is there (sent while it is away, a command
//   fails at once and is not retried), in the order the host sent them: a
//   device's requests go out one at a time, each once the one before has
//   its reply, so none may overtake another.
// - Every command is acknowledged once, whatever the controller answered
//   or whether it was there at all, and in the order sent: each is
//   acknowledged when its request ends, and they end in turn.
// - Every thermostat temperature that a good long-poll reply carried
//   reaches the host, in order. A change the controller never reported
//   (several changes between two replies, changes while the driver backs
//   off after an error status, JSON that is not an object or a lost
//   connection) is owed nothing: after such a reply the driver pauses and
//   asks for the whole state, and reports what differs from what it knows.
// - A 200 reply whose JSON is cut short is logged and the long poll then
//   waits for its 90-second watchdog before it asks again. The soak sends
//   one such reply late in the run and checks that no long poll follows
//   it; temperatures changed after it are owed nothing.
#include <cstdlib>

#include "soak/arrivals.h"
#include "soak/hostile_controller.h"
#include "soak/http_soak.h"
#include "soak/http_soak_run.h"

namespace soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Packet ids of the valid commands start here, above those of the junk.
constexpr long kFirstPacketId = 1000000;

class Expected {
 public:
  void Command(long level, bool controllerThere) {
    if (controllerThere) levels_.Expect(level);
    acks_.Expect(level);
    ackOrder_.Expect(level);
  }
  size_t Pending() const { return levels_.Pending() + acks_.Pending() + reports_.Pending(); }
  bool SceneAnnounced() const { return sceneAnnounced_; }
  long PollsAfterCutShort() const { return pollsAfterCutShort_; }

  // Takes the controller's news, then the host packets that arrived.
  std::string Take(HttpSoakRun& run, HostileController& controller) {
    const HostileController::News news = controller.Take();
    for (const long temperature : news.served) reports_.Expect(temperature);
    pollsAfterCutShort_ += news.pollsAfterCutShort;
    run.Result().junk += news.hostileReplies;
    for (const long level : news.levels) {
      if (std::string broke = levels_.Arrived(level); !broke.empty()) return broke;
    }
    const std::string thermostat = std::to_string(HostileController::kChangedDevice);
    for (const testsupport::HostPacket& packet : run.Packets()) {
      if (IsPacket(packet, "NewVeraScene", "S1")) sceneAnnounced_ = true;
      if (packet.Key("mcmd") == "ACK") {
        const long level = std::strtol(packet.Key("PkID").c_str(), nullptr, 10) - kFirstPacketId;
        if (level < 0) continue;  // junk's
        if (std::string wrong = acks_.Arrived(level); !wrong.empty()) return wrong;
        if (std::string wrong = ackOrder_.Arrived(level); !wrong.empty()) return wrong;
      }
      if (IsPacket(packet, "SetValue", thermostat)) {
        if (std::string broke = reports_.Arrived(std::strtol(packet.Key("Valu").c_str(), nullptr, 10)); !broke.empty()) {
          return broke;
        }
      }
    }
    run.Packets().clear();
    return "";
  }

  std::string Missing() const {
    if (std::string missing = levels_.Missing(); !missing.empty()) return missing;
    if (std::string missing = acks_.Missing(); !missing.empty()) return missing;
    return reports_.Missing();
  }

 private:
  Arrivals levels_{"set-value requests", 1};
  // Each acknowledgement once (acks_), and in the order sent (ackOrder_).
  Acknowledgements acks_;
  Arrivals ackOrder_{"acknowledgements", 1};
  Arrivals reports_{"temperature reports", 1};
  bool sceneAnnounced_ = false;
  long pollsAfterCutShort_ = 0;
};

}  // namespace

SoakResult SoakGatewaylink(std::chrono::seconds duration, unsigned seed) {
  HttpSoakRun run("gatewaylink", duration, seed);
  HostileController controller(seed ^ 0x5eed);
  if (!controller.IsListening()) {
    run.Fail("no port for the controller");
    return run.Result();
  }
  long temperature = 1000;
  controller.ChangeTemperature(temperature);
  if (!run.Start({"gatewaylink", "IP", "127.0.0.1", std::to_string(run.HostPort()), "soak", "", "127.0.0.1",
                  std::to_string(controller.Port())})) {
    return run.Finish();
  }
  Expected expected;
  ArrivalWait wait(
      run, [&] { return expected.Take(run, controller); }, [&] { return expected.Missing(); },
      [&] { return expected.Pending(); }, 15s);
  const auto drain = [&](const std::string& when) { return wait.Drain(when); };
  // The scene is announced after every device of the first reply.
  wait.Until([&] { return expected.SceneAnnounced(); }, 20s, "the controller's home was never announced");

  long level = 0;
  bool controllerThere = true;
  Clock::time_point backAt;
  const auto sendCommand = [&] {
    ++level;
    expected.Command(level, controllerThere);
    ++run.Result().commands;
    return run.Send(testsupport::EncodeKeyValue({{"mcmd", "SetValue"},
                                                 {"addr", std::to_string(HostileController::kCommandedDevice)},
                                                 {"Valu", std::to_string(level)},
                                                 {"PkID", std::to_string(kFirstPacketId + level)}}));
  };
  const auto change = [&] {
    controller.ChangeTemperature(++temperature);
    ++run.Result().reports;
  };
  // A packet shorter or longer than the driver takes: it may drop what is
  // pending on the link with it, so everything before must be in.
  const auto refused = [&](const std::string& packet) {
    if (drain("before a refused packet")) {
      run.Send(packet);
      run.PumpFor(100ms);
    }
  };

  std::uniform_int_distribution<int> action(0, 99);
  HttpTraffic traffic(run, controller, "controller", controllerThere,
                      {sendCommand, change, drain, refused, [&] { return expected.Take(run, controller); },
                       [&] { return expected.Pending(); }});
  const auto step = [&](int roll) { traffic.Step(roll); };
  run.WarmUp(step, HttpTraffic::kEveryKind, refused);
  bool cutShortSent = false;
  const auto cutShortAt = Clock::now() + duration * 85 / 100;
  while (run.Going()) {
    if (!cutShortSent && Clock::now() >= cutShortAt) {
      controller.CutShortNextPoll();
      cutShortSent = true;
    }
    step(action(run.Rng()));
  }
  traffic.Finish();
  if (!run.Failed() && expected.PollsAfterCutShort() > 0) {
    run.Fail("the long poll went on after a reply cut short, before its watchdog");
  }
  return run.Finish();
}

}  // namespace soak
