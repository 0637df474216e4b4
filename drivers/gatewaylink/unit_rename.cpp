// A unit renamed in the host: the device is renamed on the controller, and a
// thermostat's sub-units get names built from the new one.
//
// Unlike the device actions, this request keeps the driver still once it
// goes out: no host packet, poll reply or timer is handled until it has
// ended (a quit, a ping or the host's loss still ends the driver). The
// wait has one deadline in all, so a controller that trickles its reply
// holds the driver no longer than a silent one.
//
// The request waits its turn behind the device's earlier commands, and
// polls go on meanwhile. Until it has its reply the host's name stands: a
// poll that still carries the old name says nothing about this rename yet,
// so it is not reported back (see FollowRename).
//
// A rename the controller refused, or did not answer, leaves the controller
// with its own name while the host shows the new one, and the polls that
// follow carry no record of the device to set that right: nothing of it
// changed on the controller. So the driver asks the controller for its
// state and reports the device's name from there, as a poll would.
#include <memory>
#include <utility>

#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_json.h"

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

// The record of device `id` in a reply with the controller's state; null
// when the reply holds none.
const nlohmann::json* RecordOf(const nlohmann::json& reply, int id) {
  if (!reply.is_object() || !vera::Has(reply, "devices")) return nullptr;
  const nlohmann::json& devices = vera::Member(reply, "devices");
  if (!devices.is_array()) return nullptr;
  for (const nlohmann::json& record : devices) {
    if (vera::Has(record, "id") && vera::Int32(vera::Member(record, "id")) == id) return &record;
  }
  return nullptr;
}

}  // namespace

void cVeraDevice::RenameFromQuillard(const std::string& newName, CommandDone done) {
  // The new name is the device's until the reply says otherwise.
  name = newName;
  vera::ControllerRequest request{vera::RenameRequest(id, newName), vera::DeviceLane(id)};
  request.standStill = true;
  request.hostTextBytes = vera::RenameHostTextBytes(id, newName) + done.KeptBytes();
  auto underway = std::make_shared<RenameUnderway>(shared_from_this());
  vera::SendForCommand(std::move(request), [self = shared_from_this(), newName, underway = std::move(underway),
                                            done = std::move(done)](const std::string& reply) mutable {
    // This rename is over: a poll may report the controller's name again.
    underway.reset();
    if (vera::TookTheJob(reply)) {
      // The five sub-units every such thermostat has, named after the name
      // this request asked for; a humidity sub-unit keeps its name.
      if (self->category == kThermostat && self->altid != 0) self->RenameThermostatSubUnits(newName, false);
    } else {
      vera::LogUnexpectedReply(reply);
      self->TakeBackControllersName();
    }
    done();
  });
}

void cVeraDevice::TakeBackControllersName() {
  const std::string lane = vera::DeviceLane(id);
  if (!vera::RoomForAnotherRequest(lane)) {
    Globals::writelog("no room to ask the controller for the name of device " + std::to_string(id), 4);
    return;
  }
  // In the device's lane, so the answer tells what the controller holds
  // after every rename of the device sent before it.
  vera::SendForCommand({vera::WholeStateRequest(), lane}, [self = shared_from_this()](const std::string& reply) {
    const auto state = nlohmann::json::parse(reply, nullptr, false);
    const nlohmann::json* record = state.is_discarded() ? nullptr : RecordOf(state, self->id);
    if (record == nullptr) {
      Globals::writelog("the controller's state held no name for device " + std::to_string(self->id), 4);
      return;
    }
    self->FollowRename(*record);
  });
}
