// The door lock's check-up query: 30 seconds after the lock reported a new
// state, the controller is asked to poll it once more.
#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/vera_device.h"

void cVeraDevice::doorLockTimerCallback() {
  Globals::writelog("sending door lock checkup query", 2);
  // Runs inside the timer's own action: releasing the timer here is safe,
  // and the next check-up makes a new one.
  doorLockChekcbackTimer.reset();
  if (!vera::RoomForAnotherRequest(vera::DeviceLane(id))) {
    Globals::writelog("too many commands wait for the controller's replies; the door lock checkup is not sent", 4);
    return;
  }
  pendingCommand = rt::EventLoop::Instance().Now();
  // The check-up's own query reports nothing by itself: once the
  // controller has answered it, the next update reports only what changed.
  query("", [self = shared_from_this()] { self->WaitingQuery = false; });
}
