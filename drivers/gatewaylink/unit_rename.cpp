// A unit renamed in the host: the device is renamed on the controller, and a
// thermostat's sub-units get names built from the new one.
//
// Unlike the device actions, this request keeps the driver still once it
// goes out: no host packet, poll reply or timer is handled until it has
// ended (a quit, a ping or the host's loss still ends the driver).
#include <utility>

#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/vera_device.h"

void cVeraDevice::RenameFromQuillard(const std::string& newName, CommandDone done) {
  // The new name is the device's whatever the controller answers; a poll
  // that still shows the old name reports it back to the host.
  name = newName;
  vera::ControllerRequest request{vera::RenameRequest(id, newName), vera::DeviceLane(id)};
  request.standStill = true;
  vera::SendForCommand(std::move(request), [self = shared_from_this(), done = std::move(done)](const std::string& reply) {
    if (!vera::TookTheJob(reply)) vera::LogUnexpectedReply(reply);
    // The five sub-units every such thermostat has; a humidity sub-unit
    // keeps its name.
    if (self->category == kThermostat && self->altid != 0) self->RenameThermostatSubUnits(false);
    done();
  });
}
