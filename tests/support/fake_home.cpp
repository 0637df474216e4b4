/*
 * Turns request targets into edits of JSON device and scene records, and keeps for each record the
 * data version at which it last changed. Apply decodes the target once and hands the parameters to
 * the handler for renames, scenes or devices; new device values, by request or through Set, are
 * stored by Change, which also advances the version. The polling methods compare the caller's
 * version with those stamps. A field edited without a new stamp stays out of incremental replies
 * until its record is stamped again.
 */
#include "tests/support/fake_home.h"

#include <charconv>
#include <utility>

#include "tests/support/hex_text.h"

namespace testsupport {
namespace {

using nlohmann::json;

// Decodes %XX and copies all else as it stands, so a cut-off escape stays in the text: "a%20b"
// gives "a b", while "50%" and "%4" come back unchanged.
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; for "%41" at the very end, i + 2 is the last index and
    // still passes.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexDigitValue(text[i + 1]);
      const int low = HexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Takes the text only when all of it is a decimal number: "12x", an empty text and a value too
// large for long give the fallback. from_chars accepts no leading space or plus sign either.
long Number(std::string_view text, long fallback) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// A missing parameter and an empty one look the same to the caller.
std::string Get(const std::map<std::string, std::string>& parameters, const std::string& key) {
  const auto found = parameters.find(key);
  return found == parameters.end() ? std::string() : found->second;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Shows a JSON value without the quotes of a string.
std::string Shown(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// A refusal keeps HTTP status 200 and is told by its body; the empty change says that nothing
// happened.
FakeHome::Outcome Refused(std::string body) { return {200, std::move(body), {}}; }

// The entry of `list` whose "id" is `id`; null when there is none.
template <class Json>
Json* FindById(Json& list, int id) {
  // Json is deduced as const or not, so one search serves both the reading and the editing
  // methods. The pointer leads into the list and holds only while the array is not resized.
  for (auto& entry : list) {
    if (entry["id"] == id) return &entry;
  }
  return nullptr;
}

}  // namespace

std::map<std::string, std::string> QueryParameters(std::string_view target) {
  std::map<std::string, std::string> parameters;
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return parameters;
  // The text is split before it is decoded, so an escaped "&" or "=" does not cut a value:
  // "?a=1&b=x%26y" gives a = "1" and b = "x&y".
  std::string_view rest = target.substr(question + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      parameters[PercentDecode(pair)] = "";
    } else {
      // Cut at the first "=", so "k=a=b" gives k the value "a=b".
      parameters[PercentDecode(pair.substr(0, equals))] = PercentDecode(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    // A trailing "&" leaves nothing here, which ends the loop without an extra entry.
    rest = rest.substr(amp + 1);
  }
  return parameters;
}

FakeHome FakeHome::Standard() {
  FakeHome home;
  home.categories_ = json::array({{{"id", 2}, {"name", "Dimmable Light"}},
                                  {{"id", 3}, {"name", "Switch"}},
                                  {{"id", 5}, {"name", "Thermostat"}},
                                  {{"id", 7}, {"name", "Door lock"}},
                                  {{"id", 8}, {"name", "Window covering"}}});
  // Fields common to all devices. The values that actions change are added below as strings,
  // because request parameters arrive as strings and Change stores them as they come.
  const auto device = [](int id, const char* name, int category, int subcategory) {
    return json{{"id", id},     {"name", name},  {"category", category}, {"subcategory", subcategory},
                {"room", 1},    {"parent", 1},   {"altid", std::to_string(id)},
                {"state", -1},  {"comment", ""}};
  };
  json porch = device(kPorchLight, "Porch light", 3, 0);
  porch["status"] = "0";
  json hall = device(kHallLight, "Hall light", 3, 0);
  hall["status"] = "1";
  json dimmer = device(kLivingDimmer, "Living room dimmer", 2, 0);
  dimmer["status"] = "0";
  dimmer["level"] = "0";
  json thermostat = device(kThermostat, "Hallway thermostat", 5, 1);
  thermostat["temperature"] = "70";
  thermostat["mode"] = "HeatOn";
  thermostat["hvacstate"] = "Heating";
  thermostat["fanmode"] = "Auto";
  thermostat["heatsp"] = "68";
  thermostat["coolsp"] = "76";
  json lock = device(kFrontDoor, "Front door", 7, 0);
  lock["locked"] = "1";
  json blind = device(kBedroomBlind, "Bedroom blind", 8, 0);
  blind["level"] = "100";
  home.devices_ = json::array({porch, hall, dimmer, thermostat, lock, blind});
  home.scenes_ = json::array({{{"id", kEveningScene}, {"name", "Evening"}, {"room", 1}, {"active", 0},
                               {"state", -1}, {"comment", ""}}});
  // PollReply looks stamps up with at(), which throws for a record without one. All start at 1000,
  // so a poll that already carries 1000 learns nothing new.
  for (const json& d : home.devices_) home.deviceVersions_[d["id"].get<int>()] = home.dataVersion_;
  for (const json& s : home.scenes_) home.sceneVersions_[s["id"].get<int>()] = home.dataVersion_;
  return home;
}

FakeHome::Outcome FakeHome::Apply(std::string_view target) {
  const auto parameters = QueryParameters(target);
  const std::string id = Get(parameters, "id");
  if (id == "device" && Get(parameters, "action") == "rename") return Rename(parameters);
  if (id == "action" || id == "lu_action") {
    // Scene and device actions share the same request ids; the service tells them apart.
    if (Contains(Get(parameters, "serviceId"), "HomeAutomationGateway1")) return SceneAction(parameters);
    return DeviceAction(parameters);
  }
  return {404, "ERROR: unknown request", {}};
}

// Finds the device, then picks the field and the value parameter by service and action. A service
// is matched by a part of its id, so text in front of that part does not matter. A missing or
// non-numeric DeviceNum becomes -1, which is no device of the standard home.
FakeHome::Outcome FakeHome::DeviceAction(const std::map<std::string, std::string>& p) {
  json* device = FindById(devices_, static_cast<int>(Number(Get(p, "DeviceNum"), -1)));
  if (!device) return Refused("ERROR: Invalid Device");
  const std::string service = Get(p, "serviceId");
  const std::string action = Get(p, "action");
  std::string change;
  if (Contains(service, "SwitchPower1") && action == "SetTarget") {
    change = Change(*device, "status", Get(p, "newTargetValue"));
  } else if (Contains(service, "Dimming1") && action == "SetLoadLevelTarget") {
    const std::string level = Get(p, "newLoadlevelTarget");
    change = Change(*device, "level", level);
    // A dimmer's status follows its level: level 40 sets "1", level 0 sets "0". This second Change
    // takes a data version of its own, and its text is dropped, so the outcome tells of the level
    // only.
    if (device->contains("status")) Change(*device, "status", Number(level, 0) > 0 ? "1" : "0");
  } else if (Contains(service, "DoorLock1") && action == "SetTarget") {
    change = Change(*device, "locked", Get(p, "newTargetValue"));
  } else if (Contains(service, "HVAC_UserOperatingMode1") && action == "SetModeTarget") {
    change = Change(*device, "mode", Get(p, "NewModeTarget"));
  } else if (Contains(service, "HVAC_FanOperatingMode1") && action == "SetMode") {
    change = Change(*device, "fanmode", Get(p, "NewMode"));
  } else if (Contains(service, "TemperatureSetpoint1_Heat") && action == "SetCurrentSetpoint") {
    change = Change(*device, "heatsp", Get(p, "NewCurrentSetpoint"));
  } else if (Contains(service, "TemperatureSetpoint1_Cool") && action == "SetCurrentSetpoint") {
    change = Change(*device, "coolsp", Get(p, "NewCurrentSetpoint"));
  } else if (Contains(service, "WindowCovering1") && (action == "Up" || action == "Down")) {
    change = Change(*device, "level", action == "Up" ? "100" : "0");
  } else if (Contains(service, "WindowCovering1") && action == "Stop") {
    change = (*device)["name"].get<std::string>() + ": stopped";
  } else if (Contains(service, "HaDevice1") && action == "Poll") {
    // Asked to poll the device: it is reported again, changed or not.
    deviceVersions_[(*device)["id"].get<int>()] = ++dataVersion_;
    change = (*device)["name"].get<std::string>() + ": polled";
  } else {
    // Leaves before the state is set, so a refused action does not touch the record.
    return Refused("ERROR: No implementation");
  }
  (*device)["state"] = 4;  // job done
  return JobTaken(change);
}

FakeHome::Outcome FakeHome::Rename(const std::map<std::string, std::string>& p) {
  json* device = FindById(devices_, static_cast<int>(Number(Get(p, "device"), -1)));
  if (!device) return Refused("ERROR: Invalid Device");
  // Change reads the name after storing it, so the line opens with the new one: "Lamp: name Porch
  // light -> Lamp".
  return JobTaken(Change(*device, "name", Get(p, "name")));
}

FakeHome::Outcome FakeHome::SceneAction(const std::map<std::string, std::string>& p) {
  json* scene = FindById(scenes_, static_cast<int>(Number(Get(p, "SceneNum"), -1)));
  const std::string action = Get(p, "action");
  if (!scene || (action != "RunScene" && action != "SceneOff")) return Refused("ERROR: Invalid Scene");
  const int active = action == "RunScene" ? 1 : 0;
  const int before = (*scene)["active"].get<int>();
  (*scene)["active"] = active;
  // The stamp moves even when the active value stays the same, so running a scene twice reports it
  // twice.
  sceneVersions_[(*scene)["id"].get<int>()] = ++dataVersion_;
  // The action becomes part of the key: {"u:RunSceneResponse": {"OK": "OK"}}.
  return {200, R"({"u:)" + action + R"(Response": {"OK": "OK"}})",
          (*scene)["name"].get<std::string>() + ": active " + std::to_string(before) + " -> " +
              std::to_string(active)};
}

// The old value has to be read before the assignment. With the porch light at "0" and the home at
// version 1000, setting status to "1" stamps the device 1001 and returns "Porch light: status 0 ->
// 1". A key the device lacks is added and shown as "(none)" before.
std::string FakeHome::Change(json& device, const std::string& key, json value) {
  const std::string before = device.contains(key) ? Shown(device[key]) : "(none)";
  device[key] = std::move(value);
  deviceVersions_[device["id"].get<int>()] = ++dataVersion_;
  return device["name"].get<std::string>() + ": " + key + " " + before + " -> " + Shown(device[key]);
}

FakeHome::Outcome FakeHome::JobTaken(std::string change) {
  // Job numbers start at 1 and rise with each accepted device request; refusals use none up.
  return {200, R"({"u:ActionResponse": {"JobID": ")" + std::to_string(nextJob_++) + R"("}})", std::move(change)};
}

void FakeHome::Set(int deviceId, const std::string& key, json value) {
  if (json* device = FindById(devices_, deviceId)) Change(*device, key, std::move(value));
}

json FakeHome::Device(int deviceId) const {
  const json* device = FindById(devices_, deviceId);
  return device ? *device : json(nullptr);
}

json FakeHome::Scene(int sceneId) const {
  const json* scene = FindById(scenes_, sceneId);
  return scene ? *scene : json(nullptr);
}

// With the home at version 1005, a poll carrying 1003 gets the changes only, while 0, 1006 or
// unreadable text (which becomes -1) gets everything.
bool FakeHome::NeedsEverything(std::string_view loadTime, long since) const {
  return Number(loadTime, -1) != loadTime_ || since <= 0 || since > dataVersion_;
}

// A poll due a full reply counts as having news, even if no device changed.
bool FakeHome::HasNewsSince(std::string_view loadTime, std::string_view dataVersion) const {
  const long since = Number(dataVersion, -1);
  return NeedsEverything(loadTime, since) || since < dataVersion_;
}

std::string FakeHome::PollReply(std::string_view loadTime, std::string_view dataVersion) const {
  json reply{{"loadtime", loadTime_}, {"dataversion", dataVersion_}};
  const long since = Number(dataVersion, -1);
  if (NeedsEverything(loadTime, since)) {
    reply["full"] = 1;
    reply["model"] = "Fake Controller";
    reply["version"] = "1.7.0";
    reply["categories"] = categories_;
    reply["devices"] = devices_;
    reply["scenes"] = scenes_;
    return reply.dump();
  }
  reply["full"] = 0;
  json devices = json::array();
  for (const json& device : devices_) {
    // Strictly greater, because the caller already has the state of version `since`: for 1000, a
    // device stamped 1001 is sent and one stamped 1000 is not.
    if (deviceVersions_.at(device["id"].get<int>()) > since) devices.push_back(device);
  }
  json scenes = json::array();
  for (const json& scene : scenes_) {
    if (sceneVersions_.at(scene["id"].get<int>()) > since) scenes.push_back(scene);
  }
  // Empty lists are left out, so a quiet reply holds just loadtime, dataversion and full.
  if (!devices.empty()) reply["devices"] = devices;
  if (!scenes.empty()) reply["scenes"] = scenes;
  return reply.dump();
}

}  // namespace testsupport
