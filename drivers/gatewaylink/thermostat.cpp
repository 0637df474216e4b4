// A thermostat's sub-units at load, and the code maps of its mode,
// operating state and fan mode.
#include <utility>

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_output.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_json.h"
#include "runtime/text.h"

namespace {

// One sub-unit as the host is told of it. The texts go into the packet exactly as written,
// including the case of "False" and "true", and a null label leaves its key out.
struct SubUnitAnnouncement {
  const char* suffix;
  const char* nameSuffix;
  const char* readOnly;  // "RdNL"
  const char* offLabel;  // "OfLb", nullptr for none
  const char* onLabel;   // "OnLb", nullptr for none
};

// The host gets the announcements in this order.
constexpr SubUnitAnnouncement kAlwaysAnnounced[] = {
    {".mode", " Mode", "False", "Off", nullptr},
    {".state", " State", "true", "Idle", nullptr},
    {".fanmode", " Fan Mode", "False", "Auto", "On"},
    {".heat", " Heat Setpoint", "False", nullptr, nullptr},
    {".cool", " Cool Setpoint", "False", nullptr, nullptr},
};
constexpr SubUnitAnnouncement kHumidity = {".hum", " Humidity", "true", nullptr, nullptr};
constexpr SubUnitAnnouncement kSetpoint = {".setpoint", " Setpoint", "False", nullptr, nullptr};

// Compares without regard to letter case and takes the first match, so "heaton" finds {"HeatOn",
// 1}. Text that matches no word, the empty one included, gives `otherwise`.
int CodeOf(const std::string& text, std::initializer_list<std::pair<const char*, int>> table, int otherwise) {
  for (const auto& [word, code] : table) {
    if (rt::EqualsNoCase(text, word)) return code;
  }
  return otherwise;
}

}  // namespace

// Name, address and category must already be set on the device, since each packet is built from
// them. A humidity of 40 or a set point of 70 only decides that ".hum" or ".setpoint" is
// announced; the value itself is not sent from here.
void cVeraDevice::LoadHVACFromJSON(const nlohmann::json& json) {
  // Only builds the packet. The callers log first and send afterwards, so the log line precedes
  // the announcement it speaks of.
  const auto announce = [this](const SubUnitAnnouncement& unit) {
    cQuillardCommand packet;
    packet.SetMulti("mcmd", "NewVera");
    packet.SetMulti("Name", name + unit.nameSuffix);
    packet.SetMulti("addr", Address() + unit.suffix);
    packet.SetMulti("CtNm", CategoryName);
    packet.SetMulti("Catg", std::to_string(category));
    packet.SetMulti("SCat", std::to_string(subcategory));
    packet.SetMulti("Dimm", "true");
    packet.SetMulti("RdNL", unit.readOnly);
    if (unit.offLabel) packet.SetMulti("OfLb", unit.offLabel);
    if (unit.onLabel) packet.SetMulti("OnLb", unit.onLabel);
    return packet;
  };

  for (const auto& unit : kAlwaysAnnounced) {
    auto packet = announce(unit);
    Globals::writelog("sending Quillard command for new unit (" + name + unit.nameSuffix + ")", 2);
    vera::SendToHost(packet);
  }
  if (vera::Has(json, "humidity")) {
    HasHumidity = true;
    Globals::writelog("found humidity unit in HVAC JSON", 2);
    auto packet = announce(kHumidity);
    Globals::writelog("sending Quillard conmmand for new unit (" + name + " Humidity)", 2);
    vera::SendToHost(packet);
  }
  if (vera::Has(json, "setpoint")) {
    hasSetpoint = true;
    Globals::writelog("found combined setpoint in HVAC JSON", 2);
    auto packet = announce(kSetpoint);
    Globals::writelog("sending Quillard conmmand for new unit (" + name + " Setpoint)", 2);
    vera::SendToHost(packet);
  }
}

int cVeraDevice::ModeTextToInteger(const std::string& text) {
  return CodeOf(text, {{"Off", 0}, {"HeatOn", 1}, {"CoolOn", 2}, {"AutoChangeOver", 3}}, 99);
}

// These codes are positions in the word list of StateLabel in the same way; a new state needs its
// word there at the same position.
int cVeraDevice::HVACStateToInteger(const std::string& text) {
  return CodeOf(text,
                {{"Idle", 0},
                 {"Heating", 1},
                 {"Cooling", 2},
                 {"FanOnly", 3},
                 {"PendingHeat", 4},
                 {"PendingCool", 5},
                 {"Vent", 6}},
                99);
}

// An unknown text counts as "on" but is logged: "Turbo" gives the log line and 1. The separate
// value -1 keeps that case apart from a real "on", which also has code 1 and must not be logged.
int cVeraDevice::HVACFanModeToInteger(const std::string& text) {
  constexpr int kUnknown = -1;
  const int code =
      CodeOf(text, {{"auto", 0}, {"on", 1}, {"ContinuousOn", 1}, {"cycle", 2}, {"PeriodicOn", 2}}, kUnknown);
  if (code != kUnknown) return code;
  Globals::writelog("unknown fan mode code: " + text, 4);
  return 1;
}
