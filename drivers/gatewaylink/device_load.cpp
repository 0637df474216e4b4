// First load of a device: its record, registration, category inference and
// the announcement of its host units.
#include <stdexcept>

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_output.h"
#include "drivers/gatewaylink/pin_codes.h"
#include "drivers/gatewaylink/vera.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_json.h"
#include "runtime/json.h"
#include "runtime/text.h"

namespace {

using vera::Has;
using vera::Member;

// The category a description without one is taken for, by the first of
// these readings it carries.
struct InferredCategory {
  const char* key;
  int category;
  int subcategory;  // 0: left as it is
  const char* logLine;
};
// The order decides when a description carries several readings: with both "tripped" and
// "temperature" it becomes a security sensor of subcategory 3, and the temperature then gets a
// host unit of its own from the table below.
constexpr InferredCategory kInferredCategories[] = {
    {"tripped", cVeraDevice::kSecuritySensor, 3, "found alarm trip data, treating like a motion sensor"},
    {"temperature", cVeraDevice::kTemperatureSensor, 0, "found temperature treating as temperature sensor"},
    {"humidity", cVeraDevice::kHumiditySensor, 0, "found humidity, treating as humidity sensor"},
    {"light", cVeraDevice::kLightSensor, 0, "found light, treating as light sensor"},
};

// A reading that a device of another category carries gets a host unit of
// its own.
struct PseudoSubUnit {
  const char* key;
  // Follows the device's address, so the temperature of device 12 is announced as "12.temp".
  const char* suffix;
  const char* nameSuffix;
  const char* categoryName;
  int category;
  int skippedCategory;  // the device's own category for this reading (0: none)
  bool skippedForThermostat;
};
// Unlike the table above, each row that applies is used, so one device can get several extra
// units.
constexpr PseudoSubUnit kPseudoSubUnits[] = {
    {"kwh", ".kwh", " kwh", "pseudo power", cVeraDevice::kPowerReading, 0, false},
    {"watts", ".watts", " watts", "pseudo power", cVeraDevice::kPowerReading, 0, false},
    {"temperature", ".temp", " temperature", "pseudo temperature", cVeraDevice::kTemperatureSensor,
     cVeraDevice::kTemperatureSensor, true},
    {"humidity", ".hum", " humidity", "pseudo humidity", cVeraDevice::kHumiditySensor, cVeraDevice::kHumiditySensor,
     true},
    {"light", ".light", " light", "pseudo light", cVeraDevice::kLightSensor, cVeraDevice::kLightSensor, false},
};

// The key is copied into a std::string so that == compares text, not pointers. The last line
// serves "light" and would also serve any new row that gets no case here.
std::string PseudoSubUnitLogLine(const PseudoSubUnit& unit, const std::string& name) {
  const std::string key = unit.key;
  if (key == "kwh") return "found KWH info sending, update for unit (" + name + " kwh)";
  if (key == "watts") return "found watts info, sending update for unit (" + name + " watts)";
  if (key == "temperature") {
    return "found temperature reading in non-temperature sensor. Assuming a multi-device and creating sub unit to "
           "hold value.";
  }
  if (key == "humidity") {
    return "found humidity reading in non-humidity sensor. Assuming a multi-device and creating sub unit to hold "
           "value";
  }
  return "found light reading in non-light sensor. Assuming a multi-device and creating sub unit to hold value";
}

}  // namespace

std::string cVeraDevice::Address() const { return std::to_string(id); }

// Works through the record in steps and notes the last one finished in `checkpoint`. A
// std::exception ends the load and is logged with that number, not passed on; fields already read
// keep their new values, and a device registered by then stays registered.
void cVeraDevice::LoadFromJSON(const nlohmann::json& json) {
  int checkpoint = 0;
  try {
    MyJSON = json;
    // Without an id there is no key to register under, so the device is neither registered nor
    // announced.
    if (!Has(json, "id")) {
      Globals::writelog("no ID was found, cannot continue " + rt::JsonText(vera::WithPinCodesBlanked(json)), 4);
      return;
    }
    id = vera::Int32(Member(json, "id"));
    if (!Globals::gVera) throw std::runtime_error("no controller object to register the device with");
    // Needs the device to be owned by a shared_ptr already, so a load cannot run from the
    // constructor. An entry already under this id is replaced.
    Globals::gVera->VeraDevicesByID[id] = shared_from_this();
    checkpoint = 1;

    if (Has(json, "name")) {
      name = vera::Text(Member(json, "name"));
    } else {
      Globals::writelog("no name found in JSON at ID " + std::to_string(id), 4);
    }
    checkpoint = 2;

    if (Has(json, "altid")) altid = vera::Int32(Member(json, "altid"));
    checkpoint = 3;

    if (Has(json, "category")) {
      category = vera::Int32(Member(json, "category"));
      const auto& categories = Globals::gVera->CategoriesByID;
      // Looked up with find, since indexing could add an empty entry for an unknown category.
      const auto known = categories.find(category);
      CategoryName = known != categories.end() ? known->second : "unknown";
    } else {
      Globals::writelog("no category found in JSON at id " + std::to_string(id), 4);
      if (Has(json, "hvacstate")) {
        Globals::writelog("no category specified but found HVACState parameter, treating as a thermostat.", 4);
        // A positive category also keeps the inference below from running, so a thermostat that
        // reports a temperature is not taken for a temperature sensor.
        category = kThermostat;
      }
    }
    checkpoint = 4;

    // A missing subcategory becomes -1, which the test below treats like 0. Inference needs both
    // values to be unset: category 0 with subcategory 3 is left alone.
    subcategory = Has(json, "subcategory") ? vera::Int32(Member(json, "subcategory")) : -1;
    if (category <= 0 && subcategory <= 0) {
      Globals::writelog("received device with no category or subcategory, looking for known parameters", 2);
      for (const auto& inferred : kInferredCategories) {
        if (!Has(json, inferred.key)) continue;
        Globals::writelog(inferred.logLine, 2);
        category = inferred.category;
        if (inferred.subcategory != 0) subcategory = inferred.subcategory;
        break;
      }
    }
    checkpoint = 5;

    // From here on a field is overwritten only when the record carries it; otherwise the member
    // keeps the value it had.
    if (Has(json, "room")) room = vera::Int32(Member(json, "room"));
    checkpoint = 6;
    if (Has(json, "parent")) parent = vera::Int32(Member(json, "parent"));
    checkpoint = 7;
    if (Has(json, "status")) status = vera::Int32(Member(json, "status"));
    checkpoint = 8;
    if (Has(json, "state")) state = vera::Int32(Member(json, "state"));
    checkpoint = 9;
    if (Has(json, "comment")) comment = vera::Text(Member(json, "comment"));
    checkpoint = 10;
    if (Has(json, "batterylevel")) BatteryLevel = vera::Int32(Member(json, "batterylevel"));
    checkpoint = 11;
    // The temperature lands in `level` whatever the category, and SendNewUnitCommand reports it as
    // the value unless the device has a lock state.
    if (Has(json, "temperature")) level = vera::Real(Member(json, "temperature"));
    checkpoint = 12;

    // When this is skipped the checkpoint stays at 12, so a logged point 12 can mean a failure in
    // the HVAC load or in the announcement of the extra units.
    if (category == kThermostat && subcategory == 1 && altid != 0) {
      LoadHVACFromJSON(json);
      checkpoint = 13;
    }

    AnnouncePseudoSubUnits(json);
    checkpoint = 14;

    // A thermostat without an alternative id stays registered without any
    // host unit.
    if (category != kThermostat || altid != 0) {
      // Separate number ranges let the logged point tell the kind of device: 15 is a thermostat
      // whose announcement failed, 19 another device whose first update failed.
      const int base = category == kThermostat ? 15 : 18;
      checkpoint = base;
      SendNewUnitCommand();
      checkpoint = base + 1;
      // The host has not heard this device's state yet: the first update
      // reports every value present, changed or not.
      firstReportDue_ = true;
      updateFromJSON(json, true);
      checkpoint = base + 2;
    }
    checkpoint = 21;
  } catch (const std::exception& error) {
    // Cleared after a failure at any step, so that a later update is not taken for the device's
    // first report.
    firstReportDue_ = false;
    Globals::writelog("exception in cVeraDevice.LoadFromJSON " + Globals::Type(error) + " " + error.what() + " " +
                          std::to_string(vera::ErrorNumber(error)) + " point " + std::to_string(checkpoint),
                      4);
  }
}

// Reads the final category, so it must run after the inference. A thermostat with temperature,
// humidity and watts gets only the ".watts" unit; a light sensor with light and temperature gets
// only ".temp".
void cVeraDevice::AnnouncePseudoSubUnits(const nlohmann::json& json) {
  for (const auto& unit : kPseudoSubUnits) {
    if (!Has(json, unit.key)) continue;
    // The test for 0 matters for a device whose category is still 0: without it the power rows
    // would match that category and be skipped.
    if (unit.skippedCategory != 0 && category == unit.skippedCategory) continue;
    if (unit.skippedForThermostat && category == kThermostat) continue;
    Globals::writelog(PseudoSubUnitLogLine(unit, name), 2);
    // The packet carries no "Valu" key, so it announces the unit without its reading.
    vera::SendKeys({{"mcmd", "NewVera"},
                    {"Name", name + unit.nameSuffix},
                    {"addr", Address() + unit.suffix},
                    {"Dimm", "true"},
                    {"RdNL", "true"},
                    {"CtNm", unit.categoryName},
                    {"Catg", std::to_string(unit.category)},
                    {"SCat", "0"}});
  }
}

// Sends the members as they stand, so LoadFromJSON calls it only after reading the record. A
// subcategory that was neither given nor inferred goes out as "-1".
void cVeraDevice::SendNewUnitCommand() {
  cQuillardCommand packet;
  packet.SetMulti("mcmd", "NewVera");
  packet.SetMulti("Name", name);
  packet.SetMulti("addr", Address());
  packet.SetMulti("CtNm", CategoryName);
  packet.SetMulti("Catg", std::to_string(category));
  packet.SetMulti("SCat", std::to_string(subcategory));
  // A lock state takes precedence over the level: a locked device reports "ON", an unlocked one
  // "OFF".
  packet.SetMulti("Valu", HasLocked ? (locked ? "ON" : "OFF") : rt::Str(level));
  if (HasBatteryLevel) packet.SetMulti("Batt", std::to_string(BatteryLevel));
  // Devices of other categories send neither of these two keys.
  if (category == kThermostat || category == kWindowCovering) {
    const std::string flag = category == kThermostat ? "true" : "False";
    packet.SetMulti("Dimm", flag);
    packet.SetMulti("RdNL", flag);
  }
  Globals::writelog("sending Quillard command for new unit (" + name + ")", 2);
  vera::SendToHost(packet);
}
