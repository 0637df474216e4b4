/*
 * Passes each timer shot to the parent poller, or drops it when none is set.
 */
#include "drivers/gatewaylink/polling_timer.h"

#include "drivers/gatewaylink/device_poller.h"

cPollingTimer::cPollingTimer() : rt::Timer([this] { Event_Action(); }) {}

void cPollingTimer::Event_Action() {
  if (parentDevice) parentDevice->DoTimeout();
}
