// A unit renamed in the host: the device is renamed on the controller, and a
// thermostat's sub-units get names built from the new one.
//
// Unlike the device actions, this request keeps the event loop still: no
// host packet, poll reply or timer is handled until it has ended.
#include <stdexcept>

#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_output.h"
#include "drivers/gatewaylink/log_text.h"
#include "drivers/gatewaylink/vera.h"
#include "drivers/gatewaylink/vera_device.h"
#include "runtime/text.h"

namespace {

constexpr int kRenameIdleTimeoutSeconds = 30;

// Sub-unit suffixes and name endings as the host shows them after a rename.
struct SubUnitName {
  const char* suffix;
  const char* ending;
};
constexpr SubUnitName kRenamedThermostatSubUnits[] = {
    {".mode", " Mode"}, {".state", " State"}, {".fanmode", " Fan Mode"}, {".heat", " Heat"}, {".cool", " Cool"},
};

}  // namespace

void cVeraDevice::RenameFromQuillard(const std::string& newName) {
  if (!Globals::gVera) throw std::runtime_error("no controller object to rename the device with");
  cGetter getter;  // YieldToEventLoop stays off
  // The new name is the device's whatever the controller answers; a poll
  // that still shows the old name reports it back to the host.
  name = newName;
  const std::string reply = getter.SendSync(
      vera::ControllerUrl(Globals::gVera->VeraAddress, Globals::gVera->VeraPort, vera::RenameRequest(id, newName)),
      kRenameIdleTimeoutSeconds);
  if (rt::InStr(reply, "JobID") == 0) Globals::writelog("result=" + vera::BodyForLog(rt::Trim(reply)), 4);

  if (category == kThermostat && altid != 0) {
    const std::string address = Address();
    for (const SubUnitName& sub : kRenamedThermostatSubUnits) {
      vera::SendKeys({{"mcmd", "NewVera"}, {"Name", name + sub.ending}, {"addr", address + sub.suffix}});
    }
  }
}
