/*
 * Times the HTTP drivers, run as child processes, against fake servers and a host end that live in
 * this process. The servers and the session come first because their ports go on the driver's
 * command line; then the host link is accepted and the driver's announcement awaited. Latency
 * rounds run one at a time, each waiting for the packet that answers it, and compare the driver
 * with a bare request or with the same command on a quiet controller. A step that fails ends the
 * measurement with a text in failure.
 */
#include "bench/http_bench.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "bench/child_process.h"
#include "tests/support/fake_bridge.h"
#include "tests/support/fake_controller.h"
#include "tests/support/fake_home.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::EncodeKeyValue;

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Waits for a key/value packet with this mcmd whose keys hold the given
// values; packets before it are dropped.
bool WaitForKey(Session& session, const std::string& mcmd, const std::map<std::string, std::string>& keys,
                std::chrono::milliseconds timeout = 10s) {
  // The newline closes the value, as it does in the canonical form: "mcmd=ON\n" is not found in a
  // packet whose mcmd is ONCE.
  std::string want = "mcmd=" + mcmd + "\n";
  const auto end = Clock::now() + timeout;
  // Packets already cut are searched before any waiting, since some may have come in with the
  // greeting or an earlier read.
  for (;;) {
    auto& packets = session.Host().Packets();
    for (size_t i = 0; i < packets.size(); ++i) {
      const std::string& c = packets[i].canonical;
      bool match = c.find(want) != std::string::npos;
      for (const auto& [key, value] : keys) match = match && c.find(key + "=" + value + "\n") != std::string::npos;
      if (!match) continue;
      // Packets after the match stay for the next call: a match at index 2 removes the first three
      // only.
      packets.erase(packets.begin(), packets.begin() + static_cast<long>(i) + 1);
      return true;
    }
    packets.clear();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // The cast cuts off fractions, so 0.9 ms left counts as 0 and ends the wait. A failed Pump
    // ends it at once, without using up the time-out.
    if (left <= 0 || !session.Pump(static_cast<int>(left))) return false;
  }
}

// A host with no device of its own: the session's device end is unused.
DriverRow HttpRow(const std::string& program) {
  DriverRow row;
  row.name = program;
  row.program = program;
  row.link = Link::Tcp;
  row.format = HostFormat::KeyValue;
  return row;
}

// Owns one easy handle for a whole measurement, so libcurl can keep its connection open between
// rounds. Pass it by reference: a copy would clean up the same handle twice.
struct Curl {
  Curl() : handle(curl_easy_init()) {}
  ~Curl() { curl_easy_cleanup(handle); }
  CURL* handle;
};

// libcurl treats a smaller count than it offered as an error and aborts the transfer. Without a
// callback it would write the reply to standard output.
size_t Swallow(char*, size_t size, size_t count, void*) { return size * count; }

// Options stay set on the handle from one call to the next, including a body. Use a handle either
// always with a body or always without one, as the callers here do.
bool CurlRequest(Curl& curl, const std::string& method, const std::string& url, const std::string& body) {
  curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, Swallow);
  if (!body.empty()) {
    // libcurl keeps only the pointer, so body has to live until the transfer is done.
    // CURLOPT_CUSTOMREQUEST then replaces just the method word, which turns the POST into a PUT.
    curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // This tells whether the transfer worked, not what the server thought of it: an HTTP error
  // status still gives CURLE_OK here.
  return curl_easy_perform(curl.handle) == CURLE_OK;
}

std::vector<std::string> GatewaylinkLine(int hostPort, int controllerPort) {
  return {testsupport::ProgramPath("gatewaylink"), "IP", "127.0.0.1", std::to_string(hostPort), "bench", "",
          "127.0.0.1", std::to_string(controllerPort)};
}

// gatewaylink running against the simulated home, its first poll announced.
struct GatewaylinkAtHome {
  // Members are destroyed in reverse order, so the child process object goes before the session
  // and the controller it talks to.
  testsupport::FakeController controller;
  Session session{Row()};
  std::unique_ptr<ChildProcess> driver;

  // An empty text once the home is announced, else what went wrong.
  std::string Start() {
    // The home is in place before the driver starts, so its first poll already finds it.
    controller.ServeHome(testsupport::FakeHome::Standard(), 5000ms);
    driver = std::make_unique<ChildProcess>(GatewaylinkLine(session.Host().Port(), controller.Port()));
    // The scene closes the announcement. Waiting for it also drops the device packets before it,
    // which could otherwise pass for the answer to a later round.
    if (!session.Host().Accept() || !WaitForKey(session, "NewVeraScene", {{"addr", "S1"}})) {
      return "gatewaylink did not announce the simulated home";
    }
    return {};
  }

  // Also runs after a failed Start. If the host never connected, Send just returns false and the
  // wait is still bounded. The controller and session are alive throughout, since members go only
  // after this body.
  ~GatewaylinkAtHome() {
    if (!driver) return;
    session.Host().Send(testsupport::EncodeCcm('Q'));
    driver->Wait(5s);
  }

  // Static, so the row outlives each session that refers to it.
  static const DriverRow& Row() {
    static const DriverRow row = HttpRow("gatewaylink");
    return row;
  }
};

}  // namespace

HttpLatency MeasureGatewaylinkChange(int rounds) {
  HttpLatency result;
  GatewaylinkAtHome home;
  if (result.failure = home.Start(); !result.failure.empty()) return result;
  testsupport::FakeController& controller = home.controller;
  Session& session = home.session;
  Curl curl;
  const std::string full = "http://127.0.0.1:" + std::to_string(controller.Port()) +
                           "/data_request?id=sdata&output_format=json&loadtime=0&dataversion=0&timeout=60";
  for (int i = 0; i < rounds; ++i) {
    // The driver pauses 250 ms after each reply before it asks again: the
    // change comes once its next long poll is held at the controller, so
    // what is measured is the controller answering it and the driver
    // turning the answer into the report.
    const auto settle = Clock::now() + 300ms;
    while (Clock::now() < settle) session.Pump(5);
    // Alternating makes each round after the first a real change: round 0 sets 0, round 1 sets 1,
    // round 2 sets 0 again.
    const std::string status = i % 2 ? "1" : "0";
    // Started before the change is made, so that a quick answer cannot come ahead of the clock.
    const auto start = Clock::now();
    controller.ChangeHome([&](testsupport::FakeHome& home) { home.Set(testsupport::FakeHome::kHallLight, "status", status); });
    if (!WaitForKey(session, i % 2 ? "ON" : "OFF", {{"addr", "4"}})) {
      result.failure = "gatewaylink did not report change " + std::to_string(i);
      return result;
    }
    result.driver.Add(MicrosecondsSince(start));
    // The bare request follows in the same round, so both figures are taken under much the same
    // machine load.
    const auto bare = Clock::now();
    if (!CurlRequest(curl, "GET", full, "")) {
      result.failure = "the bare libcurl request failed";
      return result;
    }
    result.baseline.Add(MicrosecondsSince(bare));
  }
  return result;
}

namespace {

// One command to the porch light, ON or OFF by round, to its
// acknowledgement: microseconds, or nothing when it was not acknowledged.
std::optional<double> PorchLightRound(Session& session, int round, const std::string& idPrefix) {
  // The prefix keeps the two phases apart: a late acknowledgement of "alone 1" cannot satisfy the
  // wait for "beside 1".
  const std::string id = idPrefix + std::to_string(round + 1);
  const auto start = Clock::now();
  if (!session.Host().Send(EncodeKeyValue({{"mcmd", round % 2 ? "ON" : "OFF"}, {"addr", "3"}, {"PkID", id}})) ||
      !WaitForKey(session, "ACK", {{"PkID", id}})) {
    return std::nullopt;
  }
  return MicrosecondsSince(start);
}

}  // namespace

// Here baseline holds the driver's own time on a quiet controller and driver its time beside the
// slow action; no bare client is involved.
HttpLatency MeasureGatewaylinkCommandBesideSlowAction(int rounds) {
  HttpLatency result;
  GatewaylinkAtHome home;
  testsupport::HttpTestReply slow = testsupport::HttpTestReply::Json(200, R"({"u:SetTarget": {"JobID": "5"}})");
  slow.delay = 5s;
  // The & closes the number, so the text does not occur in a request for device 50. Set before
  // Start, so it is in force from the first action.
  home.controller.SetActionReplyFor("DeviceNum=5&", slow);
  if (result.failure = home.Start(); !result.failure.empty()) return result;
  Session& session = home.session;
  // Alone first; then beside the dimmer's set value, out at the controller
  // for longer than the rounds take.
  for (int i = 0; i < rounds; ++i) {
    const auto alone = PorchLightRound(session, i, "alone ");
    if (!alone) {
      result.failure = "gatewaylink did not acknowledge a command with nothing else out";
      return result;
    }
    result.baseline.Add(*alone);
  }
  // Its acknowledgement is not awaited, and no round uses the id "slow". The comparison holds
  // while the rounds together stay under the 5 s delay: 100 rounds may take up to 50 ms each.
  session.Host().Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", "50"}, {"PkID", "slow"}}));
  for (int i = 0; i < rounds; ++i) {
    const auto beside = PorchLightRound(session, i, "beside ");
    if (!beside) {
      result.failure = "gatewaylink did not acknowledge a command beside a slow action";
      return result;
    }
    result.driver.Add(*beside);
  }
  return result;
}

HttpLatency MeasureGatewaylinkCommand(int rounds) {
  HttpLatency result;
  GatewaylinkAtHome home;
  if (result.failure = home.Start(); !result.failure.empty()) return result;
  const testsupport::FakeController& controller = home.controller;
  Session& session = home.session;
  // The driver sends each device action on a connection of its own (a
  // controller that reads an action and drops the connection must not get
  // it again on every connection kept warm), so the baseline does too.
  Curl curl;
  // The first option refuses a kept connection, the second closes the new one after use. Together
  // they make each request pay for its own connect.
  curl_easy_setopt(curl.handle, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl.handle, CURLOPT_FORBID_REUSE, 1L);
  const std::string action = "http://127.0.0.1:" + std::to_string(controller.Port()) +
                             "/data_request?id=action&output_format=json&DeviceNum=3"
                             "&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=";
  for (int i = 0; i < rounds; ++i) {
    const std::string id = std::to_string(i + 1);
    const std::string value = i % 2 ? "1" : "0";
    const auto start = Clock::now();
    if (!session.Host().Send(EncodeKeyValue({{"mcmd", i % 2 ? "ON" : "OFF"}, {"addr", "3"}, {"PkID", id}})) ||
        !WaitForKey(session, "ACK", {{"PkID", id}})) {
      result.failure = "gatewaylink did not acknowledge command " + id;
      return result;
    }
    result.driver.Add(MicrosecondsSince(start));
    const auto bare = Clock::now();
    // Repeats the action this round's command stood for: 0 after OFF, 1 after ON.
    if (!CurlRequest(curl, "GET", action + value, "")) {
      result.failure = "the bare libcurl request failed";
      return result;
    }
    result.baseline.Add(MicrosecondsSince(bare));
  }
  return result;
}

LoadFigures MeasureGatewaylinkLoad(int devices) {
  LoadFigures figures;
  figures.devices = devices;
  using nlohmann::json;
  json list = json::array();
  for (int id = 1; id <= devices; ++id) {
    // The values vary with the id: lamp 100 has status 0 and level 0, lamp 101 has status 1 and
    // level 1.
    list.push_back({{"id", id}, {"name", "Lamp " + std::to_string(id)}, {"category", 2}, {"subcategory", 0},
                    {"status", std::to_string(id % 2)}, {"level", std::to_string(id % 100)}});
  }
  const json reply{{"model", "Lite"},
                   {"version", "1.7.760"},
                   {"dataversion", 1001},
                   {"loadtime", 1449700000},
                   {"categories", json::array({json{{"id", 2}, {"name", "Dimmable Light"}}})},
                   {"devices", list},
                   {"scenes", json::array({json{{"id", 1}, {"name", "Last"}, {"active", 0}}})}};
  testsupport::FakeController controller;
  // Queued before the driver starts, so that its first poll gets the long list.
  controller.QueuePollJson(reply.dump());
  static const DriverRow row = HttpRow("gatewaylink");
  Session session(row);
  ChildProcess driver(GatewaylinkLine(session.Host().Port(), controller.Port()));
  if (!session.Host().Accept()) {
    figures.failure = "gatewaylink did not connect";
    return figures;
  }
  // Process start and the host connect are left out; the time covers what remains until the scene
  // arrives.
  const auto start = Clock::now();
  // The scene is announced after every device.
  if (!WaitForKey(session, "NewVeraScene", {{"addr", "S1"}}, 60s)) {
    figures.failure = "gatewaylink did not announce all " + std::to_string(devices) + " devices";
    return figures;
  }
  figures.secondsToLast = std::chrono::duration<double>(Clock::now() - start).count();
  // Read before the quit packet goes out, because a process that has ended has no figure to give.
  // An unreadable peak shows as 0; 20480 kB gives 20 MB.
  figures.peakMb = static_cast<double>(driver.PeakResidentKb().value_or(0)) / 1024.0;
  session.Host().Send(testsupport::EncodeCcm('Q'));
  // Comes before the wait, so that the driver is not waited for while the controller still holds a
  // request of its.
  controller.ReleaseHeld();
  driver.Wait(5s);
  return figures;
}

HttpLatency MeasureLampbridgeLevel(int rounds) {
  HttpLatency result;
  static const DriverRow row = HttpRow("lampbridge");
  testsupport::FakeBridge bridge;
  const char* light =
      R"({"type":"Extended color light","name":"lamp","state":{"on":true,"bri":254,"hue":10000,"sat":200,)"
      R"("xy":[0.3,0.3],"ct":300,"colormode":"xy","reachable":true}})";
  bridge.SetLight(1, light);
  Session session(row);
  ChildProcess driver({testsupport::ProgramPath("lampbridge"), "IP", "127.0.0.1", std::to_string(session.Host().Port()),
                       "bench", bridge.User(), "127.0.0.1", std::to_string(bridge.Port())});
  // Taking the light's first report here keeps it out of the rounds and shows that the driver
  // knows the light before it is told to change it.
  if (!session.Host().Accept() || !WaitForKey(session, "SetValue", {{"addr", "1"}, {"UpDt", "True"}})) {
    result.failure = "lampbridge did not report its light";
    return result;
  }
  Curl curl;
  const std::string url = bridge.Server().Url(bridge.Path("/lights/1/state"));
  for (int i = 0; i < rounds; ++i) {
    const std::string id = std::to_string(i + 1);
    // Runs from 1 to 99 and starts over: round 98 sends 99, round 99 sends 1. It is never 0, and
    // two rounds in a row always differ.
    const std::string level = std::to_string(1 + i % 99);
    const auto start = Clock::now();
    if (!session.Host().Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "1"}, {"Valu", level}, {"PkID", id}})) ||
        !WaitForKey(session, "ACK", {{"PkID", id}})) {
      result.failure = "lampbridge did not acknowledge command " + id;
      return result;
    }
    result.driver.Add(MicrosecondsSince(start));
    const auto bare = Clock::now();
    // The body is the same each time, and the handle may reuse its connection, unlike the one in
    // MeasureGatewaylinkCommand.
    if (!CurlRequest(curl, "PUT", url, R"({"on":true,"bri":127,"xy":[0.3,0.3]})")) {
      result.failure = "the bare libcurl PUT failed";
      return result;
    }
    result.baseline.Add(MicrosecondsSince(bare));
  }
  session.Host().Send(testsupport::EncodeCcm('Q'));
  driver.Wait(5s);
  return result;
}

}  // namespace bench
