/*
 * Plays a home controller over HTTP in front of a simulated home, mixing the home's own answers
 * with bad ones. Handle sends each request either to LongPoll or to Action, where a random roll
 * picks the reply. An action that is carried out, or a temperature set by the soak, changes home_
 * and calls Changed for the polls being held. Temperatures served, levels requested and counts
 * gather in news_ under mutex_ until Take hands them over.
 */
#include "soak/hostile_controller.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace soak {
namespace {

using testsupport::HttpTestReply;
using testsupport::HttpTestRequest;
// A missing parameter and an empty one both give "", so callers cannot tell them apart.
std::string Parameter(const std::map<std::string, std::string>& parameters, const std::string& key) {
  const auto found = parameters.find(key);
  return found == parameters.end() ? std::string() : found->second;
}

// The temperature the reply carries for the device, if it carries one.
std::optional<long> TemperatureIn(const std::string& reply, int device) {
  // Meant only for the home's own replies: malformed JSON, or a temperature that is not a string,
  // would throw here.
  const nlohmann::json parsed = nlohmann::json::parse(reply);
  if (!parsed.contains("devices")) return std::nullopt;
  for (const nlohmann::json& entry : parsed["devices"]) {
    if (entry.value("id", 0) == device && entry.contains("temperature")) {
      return std::strtol(entry["temperature"].get<std::string>().c_str(), nullptr, 10);
    }
  }
  return std::nullopt;
}

HttpTestReply Answer(int status, const std::string& body) {
  return !body.empty() && body.front() == '{' ? HttpTestReply::Json(status, body) : HttpTestReply::Text(status, body);
}

}  // namespace

HostileController::HostileController(unsigned seed) : HostilePeer(seed) { Start(); }

HostileController::~HostileController() { GoAway(); }

void HostileController::ChangeTemperature(long value) {
  {
    std::lock_guard lock(mutex_);
    home_.Set(kChangedDevice, "temperature", std::to_string(value));
  }
  // Called after the new value is set, so that a poll held on HasNewsSince finds the news when it
  // looks again.
  Changed();
}

void HostileController::CutShortNextPoll() {
  std::lock_guard lock(mutex_);
  cutShortNext_ = true;
}

HostileController::News HostileController::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(news_, News{});
}

HttpTestReply HostileController::Handle(const HttpTestRequest& request, std::unique_lock<std::mutex>& lock) {
  if (Parameter(testsupport::QueryParameters(request.target), "id") == "sdata") return LongPoll(request, lock);
  return Action(request, lock);
}

HttpTestReply HostileController::LongPoll(const HttpTestRequest& request, std::unique_lock<std::mutex>& lock) {
  const auto parameters = testsupport::QueryParameters(request.target);
  const std::string loadTime = Parameter(parameters, "loadtime");
  const std::string dataVersion = Parameter(parameters, "dataversion");
  ++news_.polls;
  // Counted before the cut-short branch below, so the poll that receives the cut reply is not
  // itself counted, while each later one is.
  if (cutShortSent_) ++news_.pollsAfterCutShort;
  if (cutShortNext_) {
    cutShortNext_ = false;
    cutShortSent_ = true;
    // Sends the first half of the reply's bytes and bypasses GoodPoll, so no temperature in it is
    // recorded as served.
    const std::string whole = home_.PollReply("0", "0");
    return Hostile(HttpTestReply::Json(200, whole.substr(0, whole.size() / 2)));
  }
  // Below 65 the poll is held for news, 65 to 74 is a plain delay of 200 to 1999 ms, 75 to 81 a
  // body that is no object, 82 to 89 an error status, and from 90 on a closed connection.
  const int roll = Roll(100);
  if (roll < 65) {
    // Held until the home changes, as the real controller holds it.
    const auto hold = std::chrono::milliseconds(100 + Roll(1400));
    if (!WaitFor(lock, hold, [&] { return home_.HasNewsSince(loadTime, dataVersion); })) return HttpTestReply::Close();
    return GoodPoll(loadTime, dataVersion);
  }
  if (roll < 75) {
    if (!WaitFor(lock, std::chrono::milliseconds(200 + Roll(1800)))) return HttpTestReply::Close();
    return GoodPoll(loadTime, dataVersion);
  }
  if (roll < 82) {
    static const char* const kNotObjects[] = {"null", "[]", "42", "\"busy\"", "true", "[1,2,3]"};
    return Hostile(HttpTestReply::Json(200, kNotObjects[Roll(6)]));
  }
  if (roll < 90) {
    static const std::pair<int, const char*> kErrors[] = {
        {500, "<html><body>Internal Server Error</body></html>"},
        {503, ""},
        {404, "ERROR: No handler"},
        {401, "Unauthorized"},
        {302, ""},
    };
    const auto& [status, body] = kErrors[Roll(5)];
    return Hostile(HttpTestReply::Text(status, body));
  }
  return Hostile(HttpTestReply::Close());
}

HttpTestReply HostileController::GoodPoll(const std::string& loadTime, const std::string& dataVersion) {
  const std::string reply = home_.PollReply(loadTime, dataVersion);
  // Only a temperature that differs from the last one served is recorded. If it goes from 1001
  // through 1002 to 1003 between two good replies, 1002 is never recorded and so never expected of
  // the driver. The LONG_MIN start lets the first one through.
  if (const std::optional<long> temperature = TemperatureIn(reply, kChangedDevice);
      temperature && *temperature != lastServed_) {
    news_.served.push_back(*temperature);
    lastServed_ = *temperature;
  }
  return HttpTestReply::Json(200, reply);
}

HttpTestReply HostileController::Action(const HttpTestRequest& request, std::unique_lock<std::mutex>& lock) {
  const auto parameters = testsupport::QueryParameters(request.target);
  // The level is noted before the roll, so a request counts as arrived even when it is then
  // refused or its connection closed.
  if (Parameter(parameters, "DeviceNum") == std::to_string(kCommandedDevice) &&
      Parameter(parameters, "action") == "SetLoadLevelTarget") {
    news_.levels.push_back(std::strtol(Parameter(parameters, "newLoadlevelTarget").c_str(), nullptr, 10));
  }
  const int roll = Roll(100);
  if (roll < 8) return Hostile(HttpTestReply::Text(200, "ERROR: Device busy"));
  if (roll < 14) return Hostile(HttpTestReply::Text(500, "<html><body>Server Error</body></html>"));
  if (roll < 20) return Hostile(HttpTestReply::Close());
  // The action done, at once or after a slow start.
  if (roll < 30 && !WaitFor(lock, std::chrono::milliseconds(100 + Roll(1400)))) return HttpTestReply::Close();
  // Reached only by rolls of 20 and above; the bad replies before it leave the home unchanged.
  const testsupport::FakeHome::Outcome outcome = home_.Apply(request.target);
  Changed();
  return Answer(outcome.status, outcome.body);
}

HttpTestReply HostileController::Hostile(HttpTestReply reply) {
  ++news_.hostileReplies;
  return reply;
}

}  // namespace soak
