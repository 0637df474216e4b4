/*
 * Plays a lamp bridge over HTTP that answers partly well and partly badly, and keeps a record to
 * check the driver against. Handle routes each request by method and path to a scan, a poll or a
 * state change, and a random roll there picks the reply. Good light states all come from
 * GoodLight, which notes the colour temperatures served, and deliberate bad replies pass through
 * Hostile, which counts them. The soak changes lights and collects the record from outside, so
 * lights_ and news_ are shared under mutex_.
 */
#include "soak/hostile_bridge.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace soak {
namespace {

using nlohmann::json;
using testsupport::HttpTestReply;
using testsupport::HttpTestRequest;

// The bridge's error array of one error.
std::string ErrorArray(int type, const std::string& address, const std::string& description) {
  return json::array({{{"error", {{"type", type}, {"address", address}, {"description", description}}}}}).dump();
}

// Gives one success entry per key of the change: {"on":true,"hue":5} for light 1 yields entries
// for /lights/1/state/hue and /lights/1/state/on. An empty change yields "[]", which holds no
// success.
std::string SuccessArray(int number, const json& change) {
  json replies = json::array();
  for (const auto& [key, value] : change.items()) {
    replies.push_back({{"success", {{"/lights/" + std::to_string(number) + "/state/" + key, value}}}});
  }
  return replies.dump();
}

// The light number in "<n>" or "<n>/state"; nothing for anything else.
std::optional<int> LightNumber(const std::string& rest, bool state) {
  // With state set, "2/state" gives 2, while "2" and "/state" give nothing because no digits would
  // be left before the tail. Without it, "2/state" fails the digit check.
  const std::string tail = state ? "/state" : "";
  if (rest.size() <= tail.size() || rest.compare(rest.size() - tail.size(), tail.size(), tail) != 0) return std::nullopt;
  const std::string digits = rest.substr(0, rest.size() - tail.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::atoi(digits.c_str());
}

}  // namespace

// The lights are filled in before Start, since Handle looks them up as soon as a request comes in.
HostileBridge::HostileBridge(unsigned seed) : HostilePeer(seed) {
  for (int number = 1; number <= kLights; ++number) lights_[number] = Light{};
  Start();
}

// GoAway is called here and not left to the base destructor: by then the members that Handle uses
// would be destroyed.
HostileBridge::~HostileBridge() { GoAway(); }

// The light must be one of 1 to kLights; another number would add a new light to the map, and so
// to the next scan.
void HostileBridge::ChangeColourTemperature(int light, long value) {
  std::lock_guard lock(mutex_);
  lights_[light].colourTemperature = value;
}

// Copying out and resetting under one lock means that no event is lost between two calls or
// reported twice.
HostileBridge::News HostileBridge::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(news_, News{});
}

// Takes no lock itself: the caller must hold mutex_ through `lock`, as the handlers below read and
// write lights_ and news_ directly.
HttpTestReply HostileBridge::Handle(const HttpTestRequest& request, std::unique_lock<std::mutex>& lock) {
  const std::string base = "/api/" + user_;
  const std::string lights = base + "/lights/";
  if (request.method == "GET" && request.target == base) return DeepScan(lock);
  if (request.target.rfind(lights, 0) == 0) {
    const std::string rest = request.target.substr(lights.size());
    // A PUT must name "<n>/state" and any other method the bare "<n>". A mismatch or an unknown
    // light falls through to the error reply, which is not counted as hostile.
    const std::optional<int> number = LightNumber(rest, request.method == "PUT");
    if (number && lights_.count(*number)) {
      return request.method == "PUT" ? Change(*number, request.body, lock) : Poll(*number, lock);
    }
  }
  return HttpTestReply::Json(200, ErrorArray(3, request.target, "resource, " + request.target + ", not available"));
}

HttpTestReply HostileBridge::DeepScan(std::unique_lock<std::mutex>& /*lock*/) {
  // The first scan must succeed: the driver has no light to poll before it.
  if (scanned_ && Roll(100) < 20) return Hostile(HttpTestReply::Json(200, ErrorArray(901, "/", "Internal error, 404")));
  scanned_ = true;
  json all = json::object();
  // Built through GoodLight so that temperatures the driver learns from a scan are recorded as
  // served too, and a later poll with the same value is not.
  for (const auto& [number, unused] : lights_) all[std::to_string(number)] = json::parse(GoodLight(number));
  return HttpTestReply::Json(200, json{{"lights", all}, {"config", {{"name", "Soak bridge"}, {"zigbeechannel", 15}}}}.dump());
}

HttpTestReply HostileBridge::Poll(int number, std::unique_lock<std::mutex>& lock) {
  ++news_.polls;
  // One roll picks the reply: below 60 good at once, 60 to 69 good after 100 to 1499 ms, 70 to 92
  // the various bad bodies and statuses, and from 93 on a closed connection.
  const int roll = Roll(100);
  if (roll < 60) return HttpTestReply::Json(200, GoodLight(number));
  if (roll < 70) {
    if (!WaitFor(lock, std::chrono::milliseconds(100 + Roll(1400)))) return HttpTestReply::Close();
    // GoodLight is called only after the wait has succeeded; called earlier, it would record a
    // temperature that a closed connection never delivered.
    return HttpTestReply::Json(200, GoodLight(number));
  }
  if (roll < 74) return Hostile(HttpTestReply::Json(200, R"({"state":{"on":true,"bri":)"));
  if (roll < 79) {
    static const char* const kNotObjects[] = {"null", "42", "\"on\"", "true", "[]", "[1,2]"};
    return Hostile(HttpTestReply::Json(200, kNotObjects[Roll(6)]));
  }
  if (roll < 83) {
    static const char* const kBadlyTyped[] = {R"({"state":"on"})", R"({"state":{"on":"yes","bri":"high"}})",
                                              R"({"state":{"bri":null,"hue":[1]}})", R"({"type":7,"state":[]})"};
    return Hostile(HttpTestReply::Json(200, kBadlyTyped[Roll(4)]));
  }
  if (roll < 87) return Hostile(HttpTestReply::Json(200, ErrorArray(1, "/", "unauthorized user")));
  if (roll < 93) {
    static const std::pair<int, const char*> kErrors[] = {
        {500, "<html><body>Internal Server Error</body></html>"}, {503, ""}, {404, "Not Found"}};
    const auto& [status, body] = kErrors[Roll(3)];
    return Hostile(HttpTestReply::Text(status, body));
  }
  return Hostile(HttpTestReply::Close());
}

HttpTestReply HostileBridge::Change(int number, const std::string& body, std::unique_lock<std::mutex>& lock) {
  // A body that does not parse becomes a discarded value instead of an exception. It is not an
  // object, so hasHue stays false and nothing is recorded or applied.
  const json change = json::parse(body, nullptr, /*allow_exceptions=*/false);
  const bool hasHue = change.is_object() && change.contains("hue") && change["hue"].is_number_integer();
  // Each path out of this method calls this once, with true only where the reply will hold a
  // success. The light itself is changed only on that path.
  const auto record = [&](bool acknowledgeable) {
    if (hasHue) news_.puts.push_back({number, change["hue"].get<long>(), acknowledgeable});
  };
  const std::string address = "/lights/" + std::to_string(number) + "/state";
  const int roll = Roll(100);
  if (roll < 7) {
    record(false);
    return Hostile(HttpTestReply::Json(
        200, ErrorArray(201, address + "/hue", "parameter, hue, is not modifiable. Device is set to off.")));
  }
  if (roll < 12) {
    record(false);
    return Hostile(HttpTestReply::Text(500, "<html><body>Internal Server Error</body></html>"));
  }
  if (roll < 16) {
    record(false);
    return Hostile(HttpTestReply::Json(200, R"([{"err)"));
  }
  if (roll < 22) {
    record(false);
    return Hostile(HttpTestReply::Close());
  }
  // Rolls 22 to 29 wait first. If the wait succeeds they go on as a success, and being below 38
  // they also get the extra error part.
  if (roll < 30 && !WaitFor(lock, std::chrono::milliseconds(100 + Roll(1400)))) {
    record(false);
    return HttpTestReply::Close();
  }
  record(true);
  Light& light = lights_[number];
  if (change.is_object()) {
    // Each type is checked first because get would throw on a mismatch; a badly typed part is left
    // unapplied.
    if (change.contains("on") && change["on"].is_boolean()) light.on = change["on"].get<bool>();
    if (change.contains("bri") && change["bri"].is_number_integer()) light.brightness = change["bri"].get<long>();
    if (hasHue) light.hue = change["hue"].get<long>();
    if (change.contains("sat") && change["sat"].is_number_integer()) light.saturation = change["sat"].get<long>();
  }
  std::string reply = SuccessArray(number, change.is_object() ? change : json::object());
  if (roll < 38) {
    // A part the light lacks: the rest is done all the same.
    json parts = json::parse(reply);
    // The [0] takes the error object out of its array, so that it stands beside the success
    // entries and not nested among them.
    parts.push_back(json::parse(ErrorArray(6, address + "/effect", "parameter, effect, not available"))[0]);
    reply = parts.dump();
  }
  return HttpTestReply::Json(200, reply);
}

// Records a temperature only when it differs from the last one served for this light: polls that
// read 300, 300, 310 record 300 and 310. The record is made while the body is built, so a caller
// must go on to send it.
std::string HostileBridge::GoodLight(int number) {
  const Light& light = lights_[number];
  if (lastServed_.count(number) == 0 || lastServed_[number] != light.colourTemperature) {
    news_.served.push_back({number, light.colourTemperature});
    lastServed_[number] = light.colourTemperature;
  }
  return json{{"type", "Extended color light"},
              {"name", "Lamp " + std::to_string(number)},
              {"modelid", "LCT001"},
              {"state",
               {{"on", light.on},
                {"bri", light.brightness},
                {"hue", light.hue},
                {"sat", light.saturation},
                {"xy", {0.3, 0.3}},
                {"ct", light.colourTemperature},
                {"colormode", "ct"},
                {"reachable", true}}}}
      .dump();
}

HttpTestReply HostileBridge::Hostile(HttpTestReply reply) {
  ++news_.hostileReplies;
  return reply;
}

}  // namespace soak
