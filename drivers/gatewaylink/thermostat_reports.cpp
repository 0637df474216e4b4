// A thermostat's sub-units during the update: their changed values, and
// their new names after the device was renamed on the controller.
#include <string>

#include "drivers/gatewaylink/host_output.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_json.h"
#include "runtime/text.h"

namespace {

using vera::Has;
using vera::Member;

// Exactly one label key per coded sub-unit report: "OfLb" for code 0,
// "OnLb" for the others ("???" for codes without a word).
std::pair<std::string, std::string> Label(int code, std::initializer_list<const char*> words) {
  const auto count = static_cast<int>(words.size());
  const std::string word = code >= 0 && code < count ? words.begin()[code] : "???";
  return {code == 0 ? "OfLb" : "OnLb", word};
}

// The position of each word is the code that ModeTextToInteger returns; StateLabel and
// FanModeLabel depend on their maps in the same way.
std::pair<std::string, std::string> ModeLabel(int code) { return Label(code, {"Off", "Heat", "Cool", "Auto"}); }

std::pair<std::string, std::string> StateLabel(int code) {
  return Label(code, {"Idle", "Heating", "Cooling", "Fan Only", "Pending Heat", "Pending Cool", "Vent"});
}

std::pair<std::string, std::string> FanModeLabel(int code) { return Label(code, {"Auto", "On", "Periodic On"}); }

// The first of the keys that the JSON holds, or "unknown".
std::string KeyPresent(const nlohmann::json& json, const char* preferred, const char* other) {
  // When both keys are there the preferred one wins, as with "heatsp" 68 beside "heat" 10, where
  // 68 is used.
  if (Has(json, preferred)) return preferred;
  if (Has(json, other)) return other;
  return "unknown";
}

}  // namespace

// Compares each value in the JSON with the one stored on the device and sends those that differ,
// or all that are present while WaitingQuery is set. The flag is only read here, not cleared. The
// order of the calls below is the order in which the host gets the reports.
void cVeraDevice::ReportThermostatSubUnits(const nlohmann::json& json) {
  const std::string address = Address();
  const auto send = [&](const std::string& suffix, const std::string& value,
                        const std::pair<std::string, std::string>* label) {
    cQuillardCommand packet;
    packet.SetMulti("addr", address + suffix);
    packet.SetMulti("mcmd", "SetValue");
    packet.SetMulti("Valu", value);
    packet.SetMulti("UpDt", "true");
    if (label) packet.SetMulti(label->first, label->second);
    vera::SendToHost(packet);
  };
  // For values that come as words; a missing key leaves the stored code alone and sends nothing.
  // The word is converted before the comparison, so an unknown fan mode is logged in each poll
  // that carries it, even when the stored code is already 1.
  const auto coded = [&](const char* key, int (*toCode)(const std::string&), int& stored, const char* suffix,
                         std::pair<std::string, std::string> (*labelOf)(int)) {
    if (!Has(json, key)) return;
    const int code = toCode(vera::Text(Member(json, key)));
    if (code == stored && !WaitingQuery) return;
    stored = code;
    const auto label = labelOf(stored);
    send(suffix, std::to_string(stored), &label);
  };
  // For plain numbers, sent without a label. Unlike `coded` it does not test for the key, so
  // callers must do that first. The comparison is exact, so the slightest difference counts as a
  // change.
  const auto real = [&](const std::string& key, double& stored, const char* suffix) {
    const double value = vera::Real(Member(json, key));
    if (value == stored && !WaitingQuery) return;
    stored = value;
    send(suffix, rt::Str(stored), nullptr);
  };

  coded("mode", &ModeTextToInteger, HVACMode, ".mode", &ModeLabel);
  coded("hvacstate", &HVACStateToInteger, HVACState, ".state", &StateLabel);
  coded("fanmode", &HVACFanModeToInteger, HVACFanMode, ".fanmode", &FanModeLabel);

  // The name found is kept on the device and set again in each call. With neither key it becomes
  // "unknown", and the stored set point stays as it was.
  HeatSetpointName = KeyPresent(json, "heatsp", "heat");
  if (HeatSetpointName != "unknown") real(HeatSetpointName, HVACHeatSP, ".heat");
  coolSetpointName = KeyPresent(json, "coolsp", "cool");
  if (coolSetpointName != "unknown") real(coolSetpointName, HVACCoolSP, ".cool");

  // A later poll may be the first to bring this key or the humidity. Each flag is then set, and
  // this function does not clear it when the key is missing again.
  if (Has(json, "setpoint")) {
    hasSetpoint = true;
    real("setpoint", HVACSetpoint, ".setpoint");
  }
  if (Has(json, "humidity")) {
    HasHumidity = true;
    real("humidity", HVACHumidity, ".hum");
  }
}

// The new names are built from `baseName`, not from the device's own name member, so the caller
// decides which name the host sees. The caller also says whether there is a humidity sub-unit to
// rename. With "Lobby" and device 12 the first packet names "Lobby Mode" at 12.mode.
void cVeraDevice::RenameThermostatSubUnits(const std::string& baseName, bool withHumidity) {
  const std::string address = Address();
  const auto rename = [&](const char* suffix, const char* nameSuffix) {
    vera::SendKeys({{"mcmd", "NewVera"}, {"Name", baseName + nameSuffix}, {"addr", address + suffix}});
  };
  rename(".mode", " Mode");
  rename(".state", " State");
  rename(".fanmode", " Fan Mode");
  rename(".heat", " Heat");
  rename(".cool", " Cool");
  if (withHumidity) rename(".hum", " Humidity");
}
