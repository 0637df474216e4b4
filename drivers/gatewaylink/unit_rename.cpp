// A unit renamed in the host: the device is renamed on the controller, and a
// thermostat's sub-units get names built from the new one.
//
// Unlike the device actions, this request keeps the driver still once it
// goes out: no host packet, poll reply or timer is handled until it has
// ended (a quit, a ping or the host's loss still ends the driver).
//
// The request waits its turn behind the device's earlier commands, and
// polls go on meanwhile. Until it has its reply the host's name stands: a
// poll that still carries the old name says nothing about this rename yet,
// so it is not reported back (see FollowRename).
#include <memory>
#include <utility>

#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/vera_device.h"

namespace {

// Marks a host rename of the device as under way for as long as it lives:
// held by the request's handler, it ends with the reply, or with the
// request when the driver ends before it.
class RenameUnderway {
 public:
  explicit RenameUnderway(std::shared_ptr<cVeraDevice> device) : device_(std::move(device)) {
    ++device_->hostRenamesUnderway;
  }
  ~RenameUnderway() { --device_->hostRenamesUnderway; }
  RenameUnderway(const RenameUnderway&) = delete;
  RenameUnderway& operator=(const RenameUnderway&) = delete;

 private:
  std::shared_ptr<cVeraDevice> device_;
};

}  // namespace

void cVeraDevice::RenameFromQuillard(const std::string& newName, CommandDone done) {
  // The new name is the device's whatever the controller answers; a poll
  // after the reply that still shows the old name reports it back to the
  // host.
  name = newName;
  vera::ControllerRequest request{vera::RenameRequest(id, newName), vera::DeviceLane(id)};
  request.standStill = true;
  request.hostTextBytes = vera::RenameHostTextBytes(id, newName) + done.KeptBytes();
  auto underway = std::make_shared<RenameUnderway>(shared_from_this());
  vera::SendForCommand(std::move(request), [self = shared_from_this(), newName, underway = std::move(underway),
                                            done = std::move(done)](const std::string& reply) {
    if (!vera::TookTheJob(reply)) vera::LogUnexpectedReply(reply);
    // The five sub-units every such thermostat has, named after the name
    // this request asked for; a humidity sub-unit keeps its name.
    if (self->category == kThermostat && self->altid != 0) self->RenameThermostatSubUnits(newName, false);
    done();
  });
}
