// The device actions of host commands: on, off, set value, query and stop.
//
// Each is one synchronous request to the controller through its own
// cGetter, made with the event loop running: host packets, poll replies and
// timers are handled while it waits, and the host's acknowledgement leaves
// only after the request has ended. A device's requests go out one at a
// time, in the order of the host's commands. Nothing of the device is
// cached across the wait; the device itself stays alive, since the registry
// never lets go of it.
//
// The outcome reaches the host through the poll (the job state the next
// update sees), never from here.
#include <optional>
#include <string>

#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/handling_time.h"
#include "drivers/gatewaylink/vera_device.h"
#include "runtime/text.h"

namespace {

using vera::LogDebugLines;
using vera::LogUnexpectedReply;
using vera::TookTheJob;

std::string LaneOf(const cVeraDevice& device) { return "device " + std::to_string(device.id); }

// One action of turnON, turnOFF, setValue and Stop: marks the device as
// awaiting an outcome, sends the request and, when the controller did not
// take the job, withdraws the mark again, so that the next poll's job state
// (left over from an earlier job) is not read as this command's success and
// real changes are not held back as "NoOp" for minutes.
class DeviceAction {
 public:
  explicit DeviceAction(cVeraDevice& device) : device_(device), before_(device.pendingCommand) {
    mark_ = rt::EventLoop::Instance().Now();
    device_.pendingCommand = mark_;
  }

  std::string Send(const vera::ActionRequest& request) {
    if (!request.complaint.empty()) Globals::writelog(request.complaint, 4);
    const std::string reply = vera::SendToController(request.request, true, vera::Repeat::kHarmless, LaneOf(device_));
    // A later command for the same device may have marked it meanwhile;
    // its mark stands.
    if (!TookTheJob(reply) && device_.pendingCommand == mark_) device_.pendingCommand = before_;
    return reply;
  }

  const vera::HandlingClock& Clock() const { return clock_; }

 private:
  cVeraDevice& device_;
  std::optional<rt::TimePoint> before_;
  rt::TimePoint mark_;
  vera::HandlingClock clock_;
};

}  // namespace

void cVeraDevice::turnON(const std::string& /*unit*/) {
  DeviceAction action(*this);
  const std::string reply = action.Send(vera::TurnOnRequest(id, category));
  if (!TookTheJob(reply)) LogUnexpectedReply(reply);
  if (Globals::DebugMode) LogDebugLines(action.Clock(), "ON command handling began at: ", reply);
}

void cVeraDevice::turnOFF(const std::string& unit) {
  // Written ahead of the controller's confirmation; the next poll corrects it.
  if (category == kDoorLock) locked = true;
  DeviceAction action(*this);
  const std::string reply = action.Send(vera::TurnOffRequest(id, category, unit));
  if (Globals::DebugMode) {
    LogDebugLines(action.Clock(), "OFF command handling began at: ", rt::Trim(reply));
  } else if (!TookTheJob(reply)) {
    LogUnexpectedReply(reply);
  }
}

void cVeraDevice::setValue(int value, const std::string& unit) {
  level = value;
  DeviceAction action(*this);
  const vera::ResolvedUnit resolved = vera::ResolveSetValueUnit(unit, HVACMode);
  if (resolved.ambiguous) {
    Globals::writelog(
        "setpoint unit ambigious when thermostat mode is off or auto. Use the heat or cool setpoint units.", 4);
  }
  const std::string reply = action.Send(vera::SetValueRequest(id, category, resolved.unit, value));
  if (!TookTheJob(reply)) LogUnexpectedReply(reply);
  if (Globals::DebugMode) LogDebugLines(action.Clock(), "SET VALUE command handling began at: ", reply);
}

void cVeraDevice::Stop() {
  DeviceAction action(*this);
  const std::string reply = action.Send(vera::StopRequest(id));
  if (Globals::DebugMode) {
    LogDebugLines(action.Clock(), "STOP command handling began at: ", rt::Trim(reply));
  } else if (!TookTheJob(reply)) {
    LogUnexpectedReply(reply);
  }
}

void cVeraDevice::query(const std::string& /*unit*/) {
  // The next update reports the device's state whatever changed; the reply
  // itself tells nothing.
  WaitingQuery = true;
  vera::SendToController(vera::QueryRequest(id).request, true, vera::Repeat::kHarmless, LaneOf(*this));
}
