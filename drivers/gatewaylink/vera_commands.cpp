// Host commands for the controller's units: finding the device, sub-unit or
// scene that "addr" names and handing the command on.
//
// A device action waits for the controller while the event loop runs, so
// this entry is re-entered by later host packets before an earlier call has
// returned. Each call therefore reads the registries afresh and holds its
// own reference to the device or scene it works on.
#include <exception>
#include <functional>

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/unit_address.h"
#include "drivers/gatewaylink/vera.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_scene.h"
#include "runtime/json.h"
#include "runtime/text.h"

namespace {

using DeviceCommand = std::function<void(cVeraDevice& device, const std::string& subUnit)>;

}  // namespace

bool cVera::HandleQuillardCommand(cQuillardCommand& command) {
  const std::string address = command.GetMulti("addr");

  // Scene addresses go to the scene, whatever the command.
  if (command.HasKey("addr") && vera::IsSceneAddress(address)) {
    const auto found = VeraScenesByID.find(address);
    if (found == VeraScenesByID.end()) {
      Globals::writelog("No scene could be found with address: " + address, 4);
      return false;
    }
    const std::shared_ptr<cVeraScene> scene = found->second;
    scene->handleQuillardCommand(command);
    return true;
  }

  const auto onDevice = [&](const DeviceCommand& action) {
    std::string subUnit;
    const std::shared_ptr<cVeraDevice> device = GetDeviceFromCommand(command, subUnit);
    if (!device) return false;
    action(*device, subUnit);
    return true;
  };

  const std::string mcmd = command.GetMulti("mcmd");
  const auto is = [&](const char* name) { return rt::EqualsNoCase(mcmd, name); };
  if (is("ON")) return onDevice([](cVeraDevice& device, const std::string& unit) { device.turnON(unit); });
  if (is("OFF")) return onDevice([](cVeraDevice& device, const std::string& unit) { device.turnOFF(unit); });
  if (is("SetValue")) {
    const int value = rt::IntVal(command.GetMulti("Valu"));
    return onDevice([value](cVeraDevice& device, const std::string& unit) { device.setValue(value, unit); });
  }
  if (is("Qery")) return onDevice([](cVeraDevice& device, const std::string& unit) { device.query(unit); });
  if (is("Stop")) return onDevice([](cVeraDevice& device, const std::string&) { device.Stop(); });

  if (is("RNam")) {
    // Sub-units take their names from the device; renaming one alone is
    // acknowledged and ignored.
    if (address.find('.') != std::string::npos) return true;
    std::string subUnit;
    const std::shared_ptr<cVeraDevice> device = GetDeviceFromCommand(command, subUnit);
    if (!device) {
      Globals::writelog("GetDeviceFromCommand returns nil for Address of (" + address + ")", 4);
      return false;
    }
    device->RenameFromQuillard(command.GetMulti("DATA"));
    return true;
  }

  if (is("setUnits")) {
    Globals::writelog("we are handling a setMyUnits command!", 2);
    if (WaitingForUnits) {
      Globals::writelog("WaitingForUnits was true, setting it to false", 2);
      WaitingForUnits = false;
    } else {
      Globals::writelog("waiting for units was already false, doing nothing", 2);
    }
    gotQuillardUnits(command);
    return true;
  }

  if (is("SimPacket")) {
    // A device record from the host, taken as if the controller had sent it.
    Globals::writelog("handling sim packet", 2);
    nlohmann::json record;
    try {
      record = rt::ParseJson(command.GetMulti("DATA"));
    } catch (const std::exception&) {
      record = nullptr;
    }
    if (!record.is_object()) {
      Globals::writelog("unable to parse the provided data into a JSON object", 4);
      return true;
    }
    // A record without "id" throws here and reaches the unhandled-error
    // handler: it is logged there and neither acknowledged nor refused.
    UpdateOrLoadDevice(record);
    return true;
  }

  return false;
}

std::shared_ptr<cVeraDevice> cVera::GetDeviceFromCommand(const cQuillardCommand& command, std::string& subUnit) {
  const std::string address = command.GetMulti("addr");
  if (address.empty()) return nullptr;

  const vera::UnitAddress parsed = vera::ParseUnitAddress(address);
  subUnit = parsed.subUnit;
  // A PIN slot names no unit that takes commands: it is as unknown as an
  // address that names nothing.
  if (!parsed.isPinSlot) {
    const auto found = VeraDevicesByID.find(parsed.deviceId);
    if (found != VeraDevicesByID.end()) return found->second;
  }

  if (parsed.hasSubUnit) {
    Globals::writelog(vera::NoSuchSubUnitDeviceLine(address), 4);
    return nullptr;
  }
  std::vector<int> registered;
  registered.reserve(VeraDevicesByID.size());
  for (const auto& entry : VeraDevicesByID) registered.push_back(entry.first);
  for (const std::string& line : vera::NoSuchDeviceLines(address, registered)) Globals::writelog(line, 4);
  return nullptr;
}

void cVera::gotQuillardUnits(const cQuillardCommand& /*command*/) {
  Globals::writelog(
      "Quillard database dump received when none was requested, this is informational only, not an error", 2);
}
