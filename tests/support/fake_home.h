// The state of a small simulated home behind the fake controller: a few
// devices and a scene that the controller's action requests change, and
// the long-poll replies that report them, the way the real controller does
// (everything on a full request, only what changed after that).
//
// Plain data with no locking: FakeController guards it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace testsupport {

// The parameters of a request target ("/path?a=1&b=x%20y"), percent-decoded
// ("+" stays "+"). A parameter given twice keeps its last value.
std::map<std::string, std::string> QueryParameters(std::string_view target);

class FakeHome {
 public:
  // Device numbers of the standard home.
  static constexpr int kPorchLight = 3;      // switch, off
  static constexpr int kHallLight = 4;       // switch, on
  static constexpr int kLivingDimmer = 5;    // dimmer at 0
  static constexpr int kThermostat = 6;      // heating, 70 degrees
  static constexpr int kFrontDoor = 7;       // door lock, locked
  static constexpr int kBedroomBlind = 8;    // window covering
  static constexpr int kEveningScene = 1;    // scene S1

  // The home the tests and the demo use.
  static FakeHome Standard();

  // What one action request did.
  struct Outcome {
    int status = 200;
    std::string body;
    // A line for people about the change ("Porch light: status 0 -> 1");
    // empty when nothing changed.
    std::string change;
  };
  // Applies an action request target ("/data_request?id=lu_action&...").
  Outcome Apply(std::string_view target);

  // The long-poll reply to a request carrying these load time and data
  // version: everything when they do not match this home's, else the
  // devices and scenes changed since that data version.
  std::string PollReply(std::string_view loadTime, std::string_view dataVersion) const;
  // True when a request with this data version would learn something.
  bool HasNewsSince(std::string_view loadTime, std::string_view dataVersion) const;

  // A change at the device itself (by hand, by its own sensor).
  void Set(int deviceId, const std::string& key, nlohmann::json value);
  // The device's JSON as the controller reports it; null when unknown.
  nlohmann::json Device(int deviceId) const;
  nlohmann::json Scene(int sceneId) const;

 private:
  // A request with these load time and data version is answered with
  // everything: it is from before the last load, or its version is unknown.
  bool NeedsEverything(std::string_view loadTime, long since) const;
  Outcome DeviceAction(const std::map<std::string, std::string>& parameters);
  Outcome Rename(const std::map<std::string, std::string>& parameters);
  Outcome SceneAction(const std::map<std::string, std::string>& parameters);
  // Records a change of the device and marks it for the next poll.
  std::string Change(nlohmann::json& device, const std::string& key, nlohmann::json value);
  Outcome JobTaken(std::string change);

  long loadTime_ = 1700000000;
  long dataVersion_ = 1000;
  int nextJob_ = 1;
  nlohmann::json categories_ = nlohmann::json::array();
  nlohmann::json devices_ = nlohmann::json::array();
  nlohmann::json scenes_ = nlohmann::json::array();
  // Data version at which each device / scene last changed.
  std::map<int, long> deviceVersions_;
  std::map<int, long> sceneVersions_;
};

}  // namespace testsupport
