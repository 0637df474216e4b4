/*
 * Turns a command, a device id and the device's category into the text of one controller request,
 * by gluing a path, the id and a fixed tail together. The device actions hand back an
 * ActionRequest: a request to send, a complaint to log, or neither. Renames, scenes and the
 * whole-state request are plain strings, and ControllerUrl puts the address in front. No state is
 * kept and nothing goes out from here; DeviceAction and the controller's queue do the logging and
 * sending.
 */
#include "drivers/gatewaylink/controller_requests.h"

#include "drivers/gatewaylink/url_encoding.h"
#include "runtime/text.h"

namespace vera {
namespace {

// The controller answers the three request families under slightly
// different paths; it is sent exactly these texts.
constexpr std::string_view kLockPath = "/data_request?id=lu_action&DeviceNum=";
constexpr std::string_view kJsonActionPath = "/data_request?id=lu_action&output_format=json&DeviceNum=";
constexpr std::string_view kSwitchPath = "/data_request?id=action&output_format=json&DeviceNum=";

// Target 1 locks and target 0 unlocks, so the lock's "off" command sends 1 and its "on" command
// sends 0.
constexpr std::string_view kLock = "&serviceId=urn:micasaverde-com:serviceId:DoorLock1&action=SetTarget&newTargetValue=1";
constexpr std::string_view kUnlock =
    "&serviceId=urn:micasaverde-com:serviceId:DoorLock1&action=SetTarget&newTargetValue=0";
constexpr std::string_view kCoverUp = "&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Up";
constexpr std::string_view kCoverDown = "&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Down";
constexpr std::string_view kCoverStop = "&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Stop";
constexpr std::string_view kSwitchOn = "&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1";
constexpr std::string_view kSwitchOff =
    "&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=0";
constexpr std::string_view kModeTarget = "&serviceId=urn:upnp-org:serviceId:HVAC_UserOperatingMode1&action=SetModeTarget&NewModeTarget=";
constexpr std::string_view kFanMode = "&serviceId=urn:upnp-org:serviceId:HVAC_FanOperatingMode1&action=SetMode&NewMode=";
constexpr std::string_view kHeatSetpoint =
    "&serviceId=urn:upnp-org:serviceId:TemperatureSetpoint1_Heat&action=SetCurrentSetpoint&NewCurrentSetpoint=";
constexpr std::string_view kCoolSetpoint =
    "&serviceId=urn:upnp-org:serviceId:TemperatureSetpoint1_Cool&action=SetCurrentSetpoint&NewCurrentSetpoint=";
constexpr std::string_view kDimLevel = "&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=";
constexpr std::string_view kPoll = "&serviceId=urn:micasaverde-com:serviceId:HaDevice1&action=Poll";
// Ends right after "action=", so the scene functions append the action's name first, without a
// leading "&".
constexpr std::string_view kScenePath =
    "/data_request?id=action&output_format=json&serviceId=urn:micasaverde-com:serviceId:HomeAutomationGateway1&action=";

// Indexed by the host's mode number, so the order is fixed: 2 gives "CoolOn". ThermostatSetValue
// checks the range before it indexes.
constexpr std::string_view kModeCodeNames[] = {"Off", "HeatOn", "CoolOn", "AutoChangeOver"};

// Only builds text, despite the name. The path must end in "DeviceNum=" and the tail must start
// with "&" or the id would run into the next parameter. The complaint stays empty, so nothing is
// logged for it.
ActionRequest Send(std::string_view path, int deviceId, std::string_view tail) {
  return {std::string(path) + std::to_string(deviceId) + std::string(tail), {}};
}

// The empty request makes the queue send nothing and run the handler with an empty reply, so the
// command still finishes once its turn comes.
ActionRequest Refuse(std::string complaint) { return {{}, std::move(complaint)}; }

// A number from the host, written in decimal and encoded like any other
// host text, so that no value can reach the URL unencoded.
std::string ValueText(int value) { return UrlEncodeComponent(std::to_string(value)); }

// No value is refused here: 0 and 2 have their own names, and any other number, such as 1 or 7,
// means "ContinuousOn".
std::string FanModeName(int value) {
  if (value == 0) return "Auto";
  if (value == 2) return "PeriodicOn";
  return "ContinuousOn";
}

// Unit names match whatever their case. Set points go out as given, without a range check; only
// the mode is limited, because it picks a table entry.
ActionRequest ThermostatSetValue(int deviceId, std::string_view unit, int value) {
  if (rt::EqualsNoCase(unit, "fanmode")) return Send(kJsonActionPath, deviceId, std::string(kFanMode) + FanModeName(value));
  if (rt::EqualsNoCase(unit, "heat")) return Send(kJsonActionPath, deviceId, std::string(kHeatSetpoint) + ValueText(value));
  if (rt::EqualsNoCase(unit, "cool")) return Send(kJsonActionPath, deviceId, std::string(kCoolSetpoint) + ValueText(value));
  if (rt::EqualsNoCase(unit, "mode")) {
    // Guards the table lookup below: 3 still gives "AutoChangeOver", while 4 or -1 would read
    // outside the four names.
    if (value < 0 || value > 3) return Refuse("thermostat mode valid values are 0=off, 1=heat, 2=cool, 3=auto");
    return Send(kJsonActionPath, deviceId, std::string(kModeTarget) + std::string(kModeCodeNames[value]));
  }
  // State, humidity, the master unit, an unresolved set point: no value to set.
  return {};
}

}  // namespace

// Thermostats have no case of their own here and get the plain switch request, unlike in
// TurnOffRequest.
ActionRequest TurnOnRequest(int deviceId, int category) {
  if (category == kCategoryDoorLock) return Send(kLockPath, deviceId, kUnlock);
  if (category == kCategoryWindowCovering) return Send(kJsonActionPath, deviceId, kCoverUp);
  return Send(kSwitchPath, deviceId, kSwitchOn);
}

// For a thermostat only the mode and the fan have an off state. Any other unit, the master unit's
// "none" included, is refused with a complaint and nothing is sent.
ActionRequest TurnOffRequest(int deviceId, int category, std::string_view unit) {
  if (category == kCategoryDoorLock) return Send(kLockPath, deviceId, kLock);
  if (category == kCategoryThermostat) {
    if (rt::EqualsNoCase(unit, "mode")) return Send(kJsonActionPath, deviceId, std::string(kModeTarget) + "Off");
    if (rt::EqualsNoCase(unit, "fanmode")) return Send(kJsonActionPath, deviceId, std::string(kFanMode) + "Auto");
    return Refuse("telling sub unit " + std::string(unit) + " to turn off doesn't make sense, use set value instead.");
  }
  if (category == kCategoryWindowCovering) return Send(kJsonActionPath, deviceId, kCoverDown);
  return Send(kSwitchPath, deviceId, kSwitchOff);
}

// Outside thermostats the category plays no part: each such device gets a dim level, with the
// value passed on unclamped.
ActionRequest SetValueRequest(int deviceId, int category, std::string_view unit, int value) {
  if (category == kCategoryThermostat) return ThermostatSetValue(deviceId, unit, value);
  return Send(kJsonActionPath, deviceId, std::string(kDimLevel) + ValueText(value));
}

ActionRequest QueryRequest(int deviceId) { return Send(kSwitchPath, deviceId, kPoll); }

ActionRequest StopRequest(int deviceId) { return Send(kJsonActionPath, deviceId, kCoverStop); }

// An ambiguous "setpoint" keeps its name, which ThermostatSetValue does not know, so it yields an
// empty request and nothing is sent. With hvacMode 2, "SetPoint" becomes "cool" and goes out as a
// cool set point.
ResolvedUnit ResolveSetValueUnit(std::string_view unit, int hvacMode) {
  if (!rt::EqualsNoCase(unit, "setpoint")) return {std::string(unit), false};
  if (hvacMode == 1) return {"heat", false};
  if (hvacMode == 2) return {"cool", false};
  return {std::string(unit), true};
}

std::string RenameRequest(int deviceId, std::string_view newName) {
  return "/data_request?id=device&action=rename&device=" + std::to_string(deviceId) +
         "&name=" + UrlEncodeComponent(newName);
}

// Builds the request just to measure it, since encoding can lengthen the name. The raw name is
// added because it is kept beside the encoded one.
size_t RenameHostTextBytes(int deviceId, std::string_view newName) {
  return RenameRequest(deviceId, newName).size() + newName.size();
}

std::string WholeStateRequest() { return "/data_request?id=sdata&output_format=json&loadtime=0&dataversion=0"; }

std::string RunSceneRequest(int sceneId) {
  return std::string(kScenePath) + "RunScene&SceneNum=" + std::to_string(sceneId);
}

std::string SceneOffRequest(int sceneId) {
  return std::string(kScenePath) + "SceneOff&SceneNum=" + std::to_string(sceneId);
}

// Joins the parts without adding a slash or encoding anything, so the request must bring its own
// leading "/".
std::string ControllerUrl(std::string_view address, int port, std::string_view request) {
  return "http://" + std::string(address) + ":" + std::to_string(port) + std::string(request);
}

}  // namespace vera
