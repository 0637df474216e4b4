/*
 * Pins the exact text of the controller requests by comparing built strings with literals, so
 * neither a controller nor an event loop is needed. Tables drive the action, set point and rename
 * tests: each row holds the arguments and the expected result, and one loop checks them all. The
 * paths are compared whole, so even a change in parameter order fails a row. Device 12 is used
 * throughout the device requests, and the tests share no changing state.
 */
#include "drivers/gatewaylink/controller_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace vera;

// Three openings are expected, and they are not interchangeable: this one for door locks has no
// output_format parameter.
constexpr const char* kLock = "/data_request?id=lu_action&DeviceNum=12";
constexpr const char* kJson = "/data_request?id=lu_action&output_format=json&DeviceNum=12";
// Switch and query rows expect id=action where the other device rows expect id=lu_action. Each row
// therefore names its own opening.
constexpr const char* kSwitch = "/data_request?id=action&output_format=json&DeviceNum=12";

// One call and its two expected results. Both are compared in every row, so a request that comes
// with an unexpected complaint fails as well.
struct Row {
  const char* what;
  // The call is wrapped so that rows with different builders and argument lists fit one table; it
  // runs in the loop, not while the table is filled.
  std::function<ActionRequest()> build;
  std::string request;  // empty: nothing is sent
  // Empty when no complaint is expected. That does not imply a request: a value for the
  // thermostat's "state" yields neither.
  std::string complaint;
};

// Makes a std::string first, since two char pointers cannot be added.
std::string Path(const char* prefix, const char* tail) { return std::string(prefix) + tail; }

TEST(ActionRequests, EveryRowOfTheRequestTable) {
  // The second argument is the device category and picks the service: 7 gives the door lock, 8 the
  // window covering, 5 the thermostat, and 3 the switch. The lock's values run opposite to the
  // switch's: "on" sends newTargetValue=0 to a lock but 1 to a switch. Category -1 falls back to
  // the switch request. For thermostats the unit name chooses further, so turning off "mode" sends
  // Off, "FanMode" sends Auto, and "heat" sends nothing but a complaint. Fan modes 1 and 3 both
  // expect ContinuousOn.
  const Row rows[] = {
      {"on, door lock", [] { return TurnOnRequest(12, 7); },
       Path(kLock, "&serviceId=urn:micasaverde-com:serviceId:DoorLock1&action=SetTarget&newTargetValue=0"), ""},
      {"on, window covering", [] { return TurnOnRequest(12, 8); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Up"), ""},
      {"on, switch", [] { return TurnOnRequest(12, 3); },
       Path(kSwitch, "&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1"), ""},
      {"on, thermostat is switched like a switch", [] { return TurnOnRequest(12, 5); },
       Path(kSwitch, "&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=1"), ""},
      {"off, door lock", [] { return TurnOffRequest(12, 7, "none"); },
       Path(kLock, "&serviceId=urn:micasaverde-com:serviceId:DoorLock1&action=SetTarget&newTargetValue=1"), ""},
      {"off, thermostat mode", [] { return TurnOffRequest(12, 5, "mode"); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_UserOperatingMode1&action=SetModeTarget&NewModeTarget=Off"), ""},
      {"off, thermostat fan mode (any case)", [] { return TurnOffRequest(12, 5, "FanMode"); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_FanOperatingMode1&action=SetMode&NewMode=Auto"), ""},
      {"off, thermostat heat", [] { return TurnOffRequest(12, 5, "heat"); }, "",
       "telling sub unit heat to turn off doesn't make sense, use set value instead."},
      {"off, thermostat master", [] { return TurnOffRequest(12, 5, "none"); }, "",
       "telling sub unit none to turn off doesn't make sense, use set value instead."},
      {"off, window covering", [] { return TurnOffRequest(12, 8, "none"); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Down"), ""},
      {"off, switch", [] { return TurnOffRequest(12, 3, "none"); },
       Path(kSwitch, "&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=0"), ""},
      {"off, negative category", [] { return TurnOffRequest(12, -1, "none"); },
       Path(kSwitch, "&serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&newTargetValue=0"), ""},
      {"fan mode 0", [] { return SetValueRequest(12, 5, "fanmode", 0); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_FanOperatingMode1&action=SetMode&NewMode=Auto"), ""},
      {"fan mode 1", [] { return SetValueRequest(12, 5, "fanmode", 1); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_FanOperatingMode1&action=SetMode&NewMode=ContinuousOn"), ""},
      {"fan mode 2", [] { return SetValueRequest(12, 5, "fanmode", 2); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_FanOperatingMode1&action=SetMode&NewMode=PeriodicOn"), ""},
      {"fan mode 3", [] { return SetValueRequest(12, 5, "fanmode", 3); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_FanOperatingMode1&action=SetMode&NewMode=ContinuousOn"), ""},
      {"heat set point", [] { return SetValueRequest(12, 5, "heat", 72); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:TemperatureSetpoint1_Heat&action=SetCurrentSetpoint&NewCurrentSetpoint=72"), ""},
      {"cool set point, negative", [] { return SetValueRequest(12, 5, "cool", -4); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:TemperatureSetpoint1_Cool&action=SetCurrentSetpoint&NewCurrentSetpoint=-4"), ""},
      {"mode 0", [] { return SetValueRequest(12, 5, "mode", 0); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_UserOperatingMode1&action=SetModeTarget&NewModeTarget=Off"), ""},
      {"mode 1", [] { return SetValueRequest(12, 5, "mode", 1); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_UserOperatingMode1&action=SetModeTarget&NewModeTarget=HeatOn"), ""},
      {"mode 2", [] { return SetValueRequest(12, 5, "mode", 2); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_UserOperatingMode1&action=SetModeTarget&NewModeTarget=CoolOn"), ""},
      {"mode 3", [] { return SetValueRequest(12, 5, "mode", 3); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:HVAC_UserOperatingMode1&action=SetModeTarget&NewModeTarget=AutoChangeOver"), ""},
      {"mode 4", [] { return SetValueRequest(12, 5, "mode", 4); }, "",
       "thermostat mode valid values are 0=off, 1=heat, 2=cool, 3=auto"},
      {"mode -1", [] { return SetValueRequest(12, 5, "mode", -1); }, "",
       "thermostat mode valid values are 0=off, 1=heat, 2=cool, 3=auto"},
      {"thermostat state takes no value", [] { return SetValueRequest(12, 5, "state", 1); }, "", ""},
      {"unresolved set point sends nothing", [] { return SetValueRequest(12, 5, "setpoint", 70); }, "", ""},
      {"thermostat master takes no value", [] { return SetValueRequest(12, 5, "none", 70); }, "", ""},
      {"dimmer", [] { return SetValueRequest(12, 2, "none", 50); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=50"), ""},
      {"window covering gets a level too", [] { return SetValueRequest(12, 8, "none", 30); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:Dimming1&action=SetLoadLevelTarget&newLoadlevelTarget=30"), ""},
      {"query", [] { return QueryRequest(12); },
       Path(kSwitch, "&serviceId=urn:micasaverde-com:serviceId:HaDevice1&action=Poll"), ""},
      {"stop", [] { return StopRequest(12); },
       Path(kJson, "&serviceId=urn:upnp-org:serviceId:WindowCovering1&action=Stop"), ""},
  };
  for (const Row& row : rows) {
    const ActionRequest built = row.build();
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
    // description tells which one failed.
    EXPECT_EQ(built.request, row.request) << row.what;
    EXPECT_EQ(built.complaint, row.complaint) << row.what;
  }
}

// A bare "setpoint" must be turned into "heat" or "cool" before SetValueRequest can use it,
// because the unresolved name sends nothing, as the table above shows.
TEST(ActionRequests, SetPointFollowsTheThermostatMode) {
  struct Case {
    const char* unit;
    int mode;
    // The expected unit name, which stays as given when the mode does not settle it.
    const char* resolved;
    // True just where a set point was asked for and the mode names neither side; a unit that needs
    // no resolving is not ambiguous.
    bool ambiguous;
  };
  // Mode 1 resolves to heat and mode 2 to cool, whatever the letter case of the unit. Modes 0, 3
  // and -12345 leave "setpoint" ambiguous. A unit already named is kept even against the mode:
  // "heat" in mode 2 stays "heat".
  const Case cases[] = {
      {"setpoint", 1, "heat", false},   {"setpoint", 2, "cool", false},  {"SetPoint", 2, "cool", false},
      {"setpoint", 0, "setpoint", true}, {"setpoint", 3, "setpoint", true}, {"setpoint", -12345, "setpoint", true},
      {"heat", 2, "heat", false},       {"none", 0, "none", false},
  };
  for (const Case& c : cases) {
    const ResolvedUnit resolved = ResolveSetValueUnit(c.unit, c.mode);
    EXPECT_EQ(resolved.unit, c.resolved) << c.unit << " in mode " << c.mode;
    EXPECT_EQ(resolved.ambiguous, c.ambiguous) << c.unit << " in mode " << c.mode;
  }
}

// A name is free text, so characters with a meaning in a URL must arrive as part of the value.
// Left as it is, "a=b&device=1" would add a second device parameter to the request.
TEST(RenameRequests, TheNameIsOneEncodedParameter) {
  struct Case {
    const char* name;
    const char* encoded;
  };
  // Encoding works byte by byte: the two UTF-8 bytes C3 BC become %C3%BC, and a space becomes %20,
  // not a plus sign. The percent sign is itself encoded, so "100%" gives "100%25". The literal
  // with those bytes is split in two because a "c" right after \xBC would be read as another hex
  // digit. An empty name still yields a request, ending in "name=".
  const Case cases[] = {
      {"Porch", "Porch"},
      {"Living room & hall", "Living%20room%20%26%20hall"},
      {"a=b&device=1", "a%3Db%26device%3D1"},
      {"../../x?y#z", "..%2F..%2Fx%3Fy%23z"},
      {"100% on", "100%25%20on"},
      {"line\r\nbreak", "line%0D%0Abreak"},
      {"K\xC3\xBC" "che", "K%C3%BCche"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The name comes last, so the expected path is the fixed part followed by the encoded text.
    EXPECT_EQ(RenameRequest(12, c.name), std::string("/data_request?id=device&action=rename&device=12&name=") + c.encoded)
        << c.name;
  }
}

TEST(SceneRequests, RunAndOff) {
  // Scene requests put the service before the action and the number at the end, unlike the device
  // paths, so they need their own opening.
  const std::string prefix =
      "/data_request?id=action&output_format=json&serviceId=urn:micasaverde-com:serviceId:HomeAutomationGateway1&action=";
  EXPECT_EQ(RunSceneRequest(7), prefix + "RunScene&SceneNum=7");
  EXPECT_EQ(SceneOffRequest(7), prefix + "SceneOff&SceneNum=7");
}

TEST(ControllerUrls, AddressPortAndRequest) {
  // The request brings its own leading slash and follows the port directly; its query is passed
  // through unencoded.
  EXPECT_EQ(ControllerUrl("127.0.0.1", 3480, "/data_request?id=x"), "http://127.0.0.1:3480/data_request?id=x");
}

}  // namespace
