// The door lock's check-up query: 30 seconds after the lock reported a new
// state, the controller is asked to poll it once more.
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/vera_device.h"

void cVeraDevice::doorLockTimerCallback() {
  Globals::writelog("sending door lock checkup query", 2);
  // Runs inside the timer's own action: releasing the timer here is safe,
  // and the next check-up makes a new one.
  doorLockChekcbackTimer.reset();
  // The registry holds the device for good; this only keeps the query's
  // wait from depending on that.
  const std::shared_ptr<cVeraDevice> self = shared_from_this();
  pendingCommand = rt::EventLoop::Instance().Now();
  query("");
  WaitingQuery = false;
}
