// The controller's action requests: which request a host command becomes,
// as the path and parameters after the controller's address. Pure text
// building, so every row can be checked without a controller.
//
// Every piece that comes from the host (a value, a new name) is
// percent-encoded, so it stays inside its own parameter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vera {

// Controller device categories that pick a request of their own.
inline constexpr int kCategoryThermostat = 5;
inline constexpr int kCategoryDoorLock = 7;
inline constexpr int kCategoryWindowCovering = 8;

// One device action as the controller gets it. `request` is the path and
// parameters ("/data_request?..."), empty when the command makes no sense
// for the unit and nothing is sent; `complaint` is then the line to log at
// level 4 (it may be empty too: some units silently take no value).
struct ActionRequest {
  std::string request;
  std::string complaint;
};

ActionRequest TurnOnRequest(int deviceId, int category);
// `unit` is the sub-unit name ("none" for a master unit).
ActionRequest TurnOffRequest(int deviceId, int category, std::string_view unit);
// `unit` is the resolved sub-unit name (see ResolveSetValueUnit).
ActionRequest SetValueRequest(int deviceId, int category, std::string_view unit, int value);
ActionRequest QueryRequest(int deviceId);
ActionRequest StopRequest(int deviceId);

// A thermostat's combined set point means the heat set point while it heats
// (mode 1) and the cool set point while it cools (mode 2); in any other mode
// it stays "setpoint" and `ambiguous` is set. Other units pass unchanged.
struct ResolvedUnit {
  std::string unit;
  bool ambiguous = false;
};
ResolvedUnit ResolveSetValueUnit(std::string_view unit, int hvacMode);

// Renames the device on the controller; `newName` arrives as one parameter.
std::string RenameRequest(int deviceId, std::string_view newName);
// The host text a waiting rename keeps: its request and the name itself.
size_t RenameHostTextBytes(int deviceId, std::string_view newName);

// The controller's whole state at once, every device's record in it, in the
// long poll's form.
std::string WholeStateRequest();

// Runs the scene, or switches it off.
std::string RunSceneRequest(int sceneId);
std::string SceneOffRequest(int sceneId);

// "http://" + address + ":" + port + request.
std::string ControllerUrl(std::string_view address, int port, std::string_view request);

}  // namespace vera
