/*
 * Answers HTTP requests as a lighting bridge, from JSON text that the tests supply for each light.
 * Handle checks the user part of the path and passes the rest to HandleForUser, which chooses
 * between the full state, the list of lights, one light, an acknowledgement and an error array.
 * The replies built here have status 200 even for errors, so a client has to read the body to tell
 * them apart. The setters and Handle share one mutex, so a test may change the lights while
 * requests come in.
 */
#include "tests/support/fake_bridge.h"

#include <algorithm>
#include <utility>

namespace testsupport {

FakeBridge::FakeBridge(std::string user)
    : user_(std::move(user)), server_([this](const HttpTestRequest& request) { return Handle(request); }) {}

void FakeBridge::SetLight(int number, std::string json) {
  std::lock_guard<std::mutex> lock(mutex_);
  lights_[number] = std::move(json);
}

void FakeBridge::RemoveLight(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  lights_.erase(number);
}

void FakeBridge::SetZigbeeChannel(std::optional<int> channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  zigbee_channel_ = channel;
}

void FakeBridge::OmitConfig() {
  std::lock_guard<std::mutex> lock(mutex_);
  has_config_ = false;
}

// The strings go into the JSON unescaped, so they must hold no quotes or backslashes.
std::string FakeBridge::ErrorArray(int type, const std::string& address, const std::string& description) {
  return "[{\"error\":{\"type\":" + std::to_string(type) + ",\"address\":\"" + address + "\",\"description\":\"" +
         description + "\"}}]";
}

// Holds the mutex for the whole answer. HandleForUser, LightsObject and FullState rely on that and
// must not lock it again, as std::mutex is not recursive.
HttpTestReply FakeBridge::Handle(const HttpTestRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string prefix = Path();
  const std::string& target = request.target;
  // The prefix must be followed by '/' or the end of the target; otherwise a longer user name that
  // merely starts with the right one would pass.
  if (target.compare(0, prefix.size(), prefix) != 0 ||
      (target.size() > prefix.size() && target[prefix.size()] != '/')) {
    return HttpTestReply::Json(200, ErrorArray(1, "/", "unauthorized user"));
  }
  return HandleForUser(request, target.substr(prefix.size()));
}

HttpTestReply FakeBridge::HandleForUser(const HttpTestRequest& request, const std::string& tail) {
  const std::string lights = "/lights";
  if (request.method == "GET" && (tail.empty() || tail == "/")) return HttpTestReply::Json(200, FullState());
  if (request.method == "GET" && tail == lights) return HttpTestReply::Json(200, LightsObject());
  if (tail.compare(0, lights.size() + 1, lights + "/") == 0) {
    std::string rest = tail.substr(lights.size() + 1);
    // "/state" has six characters, and asking for more than six demands something before it:
    // "7/state" names light 7, while "/state" alone stays whole and fails the digit check.
    const bool state = rest.size() > 6 && rest.compare(rest.size() - 6, 6, "/state") == 0;
    if (state) rest.resize(rest.size() - 6);
    // At most eight digits get through, so std::stoi neither throws nor overflows; the largest
    // number is 99999999.
    const bool numeric = !rest.empty() && rest.size() < 9 &&
                         std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto light = numeric ? lights_.find(std::stoi(rest)) : lights_.end();
    if (light == lights_.end()) {
      return HttpTestReply::Json(200, ErrorArray(3, tail, "resource, " + tail + ", not available"));
    }
    if (request.method == "GET" && !state) return HttpTestReply::Json(200, light->second);
    if (request.method == "PUT" && state) {
      // Only acknowledges the change: the stored JSON stays as it was until a test calls SetLight.
      return HttpTestReply::Json(200, "[{\"success\":{\"" + tail + "\":\"updated\"}}]");
    }
  }
  // Reached by a method that does not suit the path, such as GET on a light's state, and by paths
  // outside the lights, such as "/groups".
  return HttpTestReply::Json(
      200, ErrorArray(4, tail, "method, " + request.method + ", not available for resource, " + tail));
}

// Lists the lights in ascending number, the order of the map. Their text is inserted unparsed, so
// each must be valid JSON by itself.
std::string FakeBridge::LightsObject() const {
  std::string out = "{";
  for (const auto& [number, json] : lights_) {
    if (out.size() > 1) out += ",";
    out += "\"" + std::to_string(number) + "\":" + json;
  }
  return out + "}";
}

std::string FakeBridge::FullState() const {
  // A real bridge lists its registered users in the config; the user name
  // thus appears in the reply as well as in the request.
  std::string state = "{\"lights\":" + LightsObject() + ",\"groups\":{}";
  if (has_config_) {
    state += ",\"config\":{\"name\":\"pnx test bridge\"";
    if (zigbee_channel_) state += ",\"zigbeechannel\":" + std::to_string(*zigbee_channel_);
    state += ",\"whitelist\":{\"" + user_ + "\":{\"name\":\"quillard#pnx\"}}}";
  }
  return state + ",\"schedules\":{}}";
}

}  // namespace testsupport
