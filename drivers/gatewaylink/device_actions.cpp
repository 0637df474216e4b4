// The device actions of host commands: on, off, set value, query and stop.
//
// Each is one request to the controller that goes out in the device's turn
// (see controller_queue.h) and returns at once; the reply runs the rest:
// the job check, the debug lines and the command's `done`. Host packets,
// poll replies and other devices' requests go on meanwhile. The device
// stays alive across the wait: the handler holds it.
//
// The outcome reaches the host through the poll (the job state the next
// update sees), never from here.
#include <optional>
#include <string>
#include <utility>

#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/handling_time.h"
#include "drivers/gatewaylink/vera_device.h"
#include "runtime/text.h"

namespace {

using vera::HandlingClock;
using vera::LogDebugLines;
using vera::LogUnexpectedReply;
using vera::TookTheJob;
using AfterReply = std::function<void(const std::string& reply, const HandlingClock& clock)>;

// One action of turnON, turnOFF, setValue and Stop: marks the device as
// awaiting an outcome, sends the request and, when the controller did not
// take the job, withdraws the mark again, so that the next poll's job state
// (left over from an earlier job) is not read as this command's success and
// real changes are not held back as "NoOp" for minutes.
class DeviceAction {
 public:
  explicit DeviceAction(cVeraDevice& device)
      : device_(device.shared_from_this()), before_(device.pendingCommand), mark_(rt::EventLoop::Instance().Now()) {
    device_->pendingCommand = mark_;
  }

  // `keptBytes`: the host text the command keeps while it waits (see
  // vera::CommandDone).
  void Send(const vera::ActionRequest& request, size_t keptBytes, AfterReply then) {
    if (!request.complaint.empty()) Globals::writelog(request.complaint, 4);
    // An action may toggle or step something at the device: it reaches
    // the controller once, never again on another kept connection.
    vera::SendForCommand({request.request, vera::DeviceLane(device_->id), vera::Repeat::kMustNot, false, keptBytes},
                         [device = device_, before = before_, mark = mark_, clock = clock_,
                          then = std::move(then)](const std::string& reply) {
                           // A later command for the same device may have
                           // marked it meanwhile; its mark stands.
                           if (!TookTheJob(reply) && device->pendingCommand == mark) device->pendingCommand = before;
                           then(reply, clock);
                         });
  }

 private:
  std::shared_ptr<cVeraDevice> device_;
  std::optional<rt::TimePoint> before_;
  rt::TimePoint mark_;
  HandlingClock clock_;
};

}  // namespace

void cVeraDevice::turnON(const std::string& /*unit*/, CommandDone done) {
  const size_t kept = done.KeptBytes();
  DeviceAction(*this).Send(vera::TurnOnRequest(id, category), kept,
                           [done = std::move(done)](const std::string& reply, const HandlingClock& clock) {
                             if (!TookTheJob(reply)) LogUnexpectedReply(reply);
                             if (Globals::DebugMode) LogDebugLines(clock, "ON command handling began at: ", reply);
                             done();
                           });
}

void cVeraDevice::turnOFF(const std::string& unit, CommandDone done) {
  // Written ahead of the controller's confirmation; the next poll corrects it.
  if (category == kDoorLock) locked = true;
  const size_t kept = done.KeptBytes();
  DeviceAction(*this).Send(vera::TurnOffRequest(id, category, unit), kept,
                           [done = std::move(done)](const std::string& reply, const HandlingClock& clock) {
                             if (Globals::DebugMode) {
                               LogDebugLines(clock, "OFF command handling began at: ", rt::Trim(reply));
                             } else if (!TookTheJob(reply)) {
                               LogUnexpectedReply(reply);
                             }
                             done();
                           });
}

void cVeraDevice::setValue(int value, const std::string& unit, CommandDone done) {
  level = value;
  DeviceAction action(*this);
  const vera::ResolvedUnit resolved = vera::ResolveSetValueUnit(unit, HVACMode);
  if (resolved.ambiguous) {
    Globals::writelog(
        "setpoint unit ambigious when thermostat mode is off or auto. Use the heat or cool setpoint units.", 4);
  }
  const size_t kept = done.KeptBytes();
  action.Send(vera::SetValueRequest(id, category, resolved.unit, value), kept,
              [done = std::move(done)](const std::string& reply, const HandlingClock& clock) {
                if (!TookTheJob(reply)) LogUnexpectedReply(reply);
                if (Globals::DebugMode) LogDebugLines(clock, "SET VALUE command handling began at: ", reply);
                done();
              });
}

void cVeraDevice::Stop(CommandDone done) {
  const size_t kept = done.KeptBytes();
  DeviceAction(*this).Send(vera::StopRequest(id), kept,
                           [done = std::move(done)](const std::string& reply, const HandlingClock& clock) {
                             if (Globals::DebugMode) {
                               LogDebugLines(clock, "STOP command handling began at: ", rt::Trim(reply));
                             } else if (!TookTheJob(reply)) {
                               LogUnexpectedReply(reply);
                             }
                             done();
                           });
}

void cVeraDevice::query(const std::string& /*unit*/, CommandDone done) {
  // The next update reports the device's state whatever changed; the reply
  // itself tells nothing.
  WaitingQuery = true;
  const size_t kept = done.KeptBytes();
  vera::SendForCommand({vera::QueryRequest(id).request, vera::DeviceLane(id), vera::Repeat::kHarmless, false, kept},
                       [self = shared_from_this(), done = std::move(done)](const std::string& /*reply*/) { done(); });
}
