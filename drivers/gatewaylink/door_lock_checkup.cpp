// A door lock that reported a new state is asked again a little later: some
// locks report a state before the bolt has settled.
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/vera_device.h"

void cVeraDevice::ArmDoorLockCheckup() {
  if (!doorLockChekcbackTimer) {
    doorLockChekcbackTimer = std::make_unique<rt::Timer>([this] { doorLockTimerCallback(); });
  }
  Globals::writelog("state change for door lock, will query in 30 seconds", 2);
  // Arming again restarts the count on the same timer.
  doorLockChekcbackTimer->SetPeriod(kDoorLockCheckupMs);
  doorLockChekcbackTimer->SetMode(rt::Timer::Mode::Single);
}
