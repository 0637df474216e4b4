// lampbridge under a hostile host and a hostile bridge.
//
// What must arrive, and why only that:
// - Every colour command for light 1 reaches the bridge as its PUT, in
//   order, while the bridge is there (sent while it is away, a command
//   fails at once and is not retried). The driver makes one blocking
//   request at a time, so order is strict.
// - A command is acknowledged exactly when the bridge's reply to its PUT
//   had a 2xx status and at least one success in it (a part the light
//   lacks does not undo the rest), once; no other command may be
//   acknowledged: a refusal, an error status, a reply with no success, no
//   reply and no bridge all mean failure. Acknowledgements need not come
//   in order: a command whose reply is logged lets the host link handle
//   the packets that came meanwhile before its own acknowledgement leaves.
// - Every colour temperature that a good poll or deep-scan reply carried
//   for a light reaches the host in that light's report, in order. The
//   driver asks for one light at a time every 750 ms and reports what
//   differs from what it knows; a change the bridge never got to report
//   (several between two polls of that light, or a poll answered badly:
//   the driver drops that reply and waits for the light's next turn) is
//   owed nothing.
#include <cstdlib>
#include <map>

#include "soak/arrivals.h"
#include "soak/hostile_bridge.h"
#include "soak/http_soak.h"
#include "soak/http_soak_run.h"

namespace soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Packet ids of the valid commands start here, above those of the junk.
constexpr long kFirstPacketId = 1000000;
constexpr int kCommandedLight = 1;

class Expected {
 public:
  Expected() {
    for (int light = 1; light <= HostileBridge::kLights; ++light) {
      reports_.emplace(light, Arrivals("colour temperature reports of light " + std::to_string(light), 1));
    }
  }

  void Command(long hue, bool bridgeThere) {
    if (bridgeThere) puts_.Expect(hue);
  }
  size_t Pending() const {
    size_t pending = puts_.Pending() + acks_.Pending();
    for (const auto& [light, reports] : reports_) pending += reports.Pending();
    return pending;
  }
  bool Scanned() const { return scanned_; }

  // Takes the bridge's news, then the host packets that arrived.
  std::string Take(HttpSoakRun& run, HostileBridge& bridge) {
    const HostileBridge::News news = bridge.Take();
    run.Result().junk += news.hostileReplies;
    for (const HostileBridge::Served& served : news.served) {
      reports_.at(served.light).Expect(served.colourTemperature);
      scanned_ = true;
    }
    for (const HostileBridge::Put& put : news.puts) {
      if (put.light != kCommandedLight) continue;
      if (std::string broke = puts_.Arrived(put.hue); !broke.empty()) return broke;
      if (put.acknowledgeable) acks_.Expect(put.hue);
    }
    for (const testsupport::HostPacket& packet : run.Packets()) {
      if (packet.Key("mcmd") == "ACK") {
        const long hue = std::strtol(packet.Key("PkID").c_str(), nullptr, 10) - kFirstPacketId;
        if (hue < 0) continue;  // junk's
        if (std::string wrong = acks_.Arrived(hue); !wrong.empty()) return wrong;
      }
      const std::string mcmd = packet.Key("mcmd");
      if ((mcmd == "SetValue" || mcmd == "OFF") && packet.HasKey("CTmp")) {
        const auto reports = reports_.find(std::atoi(packet.Key("addr").c_str()));
        if (reports == reports_.end()) continue;
        if (std::string broke = reports->second.Arrived(std::strtol(packet.Key("CTmp").c_str(), nullptr, 10));
            !broke.empty()) {
          return broke;
        }
      }
    }
    run.Packets().clear();
    return "";
  }

  std::string Missing() const {
    if (std::string missing = puts_.Missing(); !missing.empty()) return missing;
    if (std::string missing = acks_.Missing(); !missing.empty()) return missing;
    for (const auto& [light, reports] : reports_) {
      if (std::string missing = reports.Missing(); !missing.empty()) return missing;
    }
    return "";
  }

 private:
  Arrivals puts_{"light commands", 1};
  // Commands whose PUT the bridge took.
  Acknowledgements acks_;
  std::map<int, Arrivals> reports_;
  bool scanned_ = false;
};

}  // namespace

SoakResult SoakLampbridge(std::chrono::seconds duration, unsigned seed) {
  HttpSoakRun run("lampbridge", duration, seed);
  HostileBridge bridge(seed ^ 0x5eed);
  if (!bridge.IsListening()) {
    run.Fail("no port for the bridge");
    return run.Result();
  }
  long colourTemperature = 1000;
  for (int light = 1; light <= HostileBridge::kLights; ++light) bridge.ChangeColourTemperature(light, colourTemperature);
  if (!run.Start({"lampbridge", "IP", "127.0.0.1", std::to_string(run.HostPort()), "soak", bridge.User(), "127.0.0.1",
                  std::to_string(bridge.Port())})) {
    return run.Finish();
  }
  Expected expected;
  ArrivalWait wait(
      run, [&] { return expected.Take(run, bridge); }, [&] { return expected.Missing(); },
      [&] { return expected.Pending(); }, 20s);
  const auto drain = [&](const std::string& when) { return wait.Drain(when); };
  // The deep scan at start-up, and every light's first report.
  if (wait.Until([&] { return expected.Scanned(); }, 20s, "the bridge was never scanned")) drain("after the deep scan");

  long hue = 0;
  bool bridgeThere = true;
  Clock::time_point backAt;
  const auto sendCommand = [&] {
    ++hue;
    expected.Command(hue, bridgeThere);
    ++run.Result().commands;
    return run.Send(testsupport::EncodeKeyValue({{"mcmd", "ON"},
                                                 {"addr", std::to_string(kCommandedLight)},
                                                 {"HueV", std::to_string(hue)},
                                                 {"Satu", "150"},
                                                 {"PkID", std::to_string(kFirstPacketId + hue)}}));
  };
  std::uniform_int_distribution<int> action(0, 99);
  const auto change = [&] {
    bridge.ChangeColourTemperature(1 + action(run.Rng()) % HostileBridge::kLights, ++colourTemperature);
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

  HttpTraffic traffic(run, bridge, "bridge", bridgeThere,
                      {sendCommand, change, drain, refused, [&] { return expected.Take(run, bridge); },
                       [&] { return expected.Pending(); }});
  const auto step = [&](int roll) { traffic.Step(roll); };
  run.WarmUp(step, HttpTraffic::kEveryKind, refused);
  while (run.Going()) step(action(run.Rng()));
  traffic.Finish();
  return run.Finish();
}

}  // namespace soak
