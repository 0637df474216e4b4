// A unit renamed in the host: the device is renamed on the controller, and a
// thermostat's sub-units get names built from the new one.
//
// Unlike the device actions, this request keeps the event loop still: no
// host packet, poll reply or timer is handled until it has ended.
#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/vera_device.h"

void cVeraDevice::RenameFromQuillard(const std::string& newName) {
  // The new name is the device's whatever the controller answers; a poll
  // that still shows the old name reports it back to the host.
  name = newName;
  const std::string reply = vera::SendToController(vera::RenameRequest(id, newName), false);
  if (!vera::TookTheJob(reply)) vera::LogUnexpectedReply(reply);

  // The five sub-units every such thermostat has; a humidity sub-unit keeps
  // its name.
  if (category == kThermostat && altid != 0) RenameThermostatSubUnits(false);
}
