// Host commands for the controller's units: finding the device, sub-unit or
// scene that "addr" names and handing the command on.
//
// A command that needs the controller starts its request and returns: it is
// acknowledged once the request has its reply (see controller_queue.h).
// Each request's handler holds its own reference to the device or scene it
// works on.
#include <exception>
#include <functional>
#include <utility>

#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/unit_address.h"
#include "drivers/gatewaylink/vera.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_scene.h"
#include "runtime/json.h"
#include "runtime/text.h"

namespace {

using Result = CommandSupportModule::UnitResult;
using Done = cVeraDevice::CommandDone;
using DeviceCommand = std::function<void(cVeraDevice& device, const std::string& subUnit, Done done)>;

// The command's acknowledgement, for when its work is done. Only the
// packet id waits with it, not the packet: a host's long texts (a DATA
// field the command does not read) are not kept while the controller is
// slow. The packet id is weighed with the command.
Done AcknowledgeLater(const cQuillardCommand& command) {
  cQuillardCommand receipt;
  const std::string id = command.GetMulti("PkID");
  receipt.SetMulti("PkID", id);
  return Done([receipt = std::move(receipt)] { CommandSupportModule::Acknowledge(receipt); }, id.size());
}

// What a command keeps while it waits besides its request: the packet id.
size_t KeptByCommand(const cQuillardCommand& command) { return command.GetMulti("PkID").size(); }

// A host that keeps commanding a unit the controller does not answer is
// told so, command by command, instead of growing the driver without end;
// other units' commands still have room.
bool RefusedForBacklog(const std::string& lane, size_t hostTextBytes = 0) {
  if (vera::RoomForAnotherRequest(lane, hostTextBytes)) return false;
  Globals::writelog("too many commands wait for the controller's replies; this one is not carried out", 4);
  return true;
}

}  // namespace

CommandSupportModule::UnitResult cVera::HandleQuillardCommand(cQuillardCommand& command) {
  const std::string address = command.GetMulti("addr");

  // Scene addresses go to the scene, whatever the command.
  if (command.HasKey("addr") && vera::IsSceneAddress(address)) {
    const auto found = VeraScenesByID.find(address);
    if (found == VeraScenesByID.end()) {
      Globals::writelog("No scene could be found with address: " + address, 4);
      return Result::Refused;
    }
    const std::shared_ptr<cVeraScene> scene = found->second;
    if (RefusedForBacklog(scene->Address(), KeptByCommand(command))) return Result::Refused;
    scene->handleQuillardCommand(command, AcknowledgeLater(command));
    return Result::Pending;
  }

  const auto onDevice = [&](const DeviceCommand& action) {
    std::string subUnit;
    const std::shared_ptr<cVeraDevice> device = GetDeviceFromCommand(command, subUnit);
    if (!device) return Result::Refused;
    if (RefusedForBacklog(vera::DeviceLane(device->id), KeptByCommand(command))) return Result::Refused;
    action(*device, subUnit, AcknowledgeLater(command));
    return Result::Pending;
  };

  const std::string mcmd = command.GetMulti("mcmd");
  const auto is = [&](const char* name) { return rt::EqualsNoCase(mcmd, name); };
  if (is("ON")) {
    return onDevice([](cVeraDevice& device, const std::string& unit, Done done) { device.turnON(unit, done); });
  }
  if (is("OFF")) {
    return onDevice([](cVeraDevice& device, const std::string& unit, Done done) { device.turnOFF(unit, done); });
  }
  if (is("SetValue")) {
    const int value = rt::IntVal(command.GetMulti("Valu"));
    return onDevice(
        [value](cVeraDevice& device, const std::string& unit, Done done) { device.setValue(value, unit, done); });
  }
  if (is("Qery")) {
    return onDevice([](cVeraDevice& device, const std::string& unit, Done done) { device.query(unit, done); });
  }
  if (is("Stop")) return onDevice([](cVeraDevice& device, const std::string&, Done done) { device.Stop(done); });

  if (is("RNam")) {
    // Sub-units take their names from the device; renaming one alone is
    // acknowledged and ignored.
    if (address.find('.') != std::string::npos) return Result::Handled;
    std::string subUnit;
    const std::shared_ptr<cVeraDevice> device = GetDeviceFromCommand(command, subUnit);
    if (!device) {
      Globals::writelog("GetDeviceFromCommand returns nil for Address of (" + address + ")", 4);
      return Result::Refused;
    }
    const std::string newName = command.GetMulti("DATA");
    if (RefusedForBacklog(vera::DeviceLane(device->id),
                          vera::RenameHostTextBytes(device->id, newName) + KeptByCommand(command))) {
      return Result::Refused;
    }
    device->RenameFromQuillard(newName, AcknowledgeLater(command));
    return Result::Pending;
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
    return Result::Handled;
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
      return Result::Handled;
    }
    // A record without "id" throws here and reaches the unhandled-error
    // handler: it is logged there and neither acknowledged nor refused.
    UpdateOrLoadDevice(record);
    return Result::Handled;
  }

  return Result::Refused;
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
