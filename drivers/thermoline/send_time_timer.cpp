/*
 * Sets up a repeating timer whose action has the thermostat send its clock line.
 */
#include "drivers/thermoline/send_time_timer.h"

#include "drivers/thermoline/diy_thermostat.h"
#include "drivers/thermoline/globals.h"

cSendTimeTimer::cSendTimeTimer() : rt::Timer([this] { Event_Action(); }) {
  SetPeriod(kPeriodMs);
  SetMode(Mode::Multiple);
}

void cSendTimeTimer::Event_Action() {
  // Does nothing while no thermostat object exists.
  if (Globals::gDIYTherm) Globals::gDIYTherm->SendClock();
}
