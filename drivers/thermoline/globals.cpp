/*
 * Defines the driver's two owned objects, both empty until start-up makes them, and passes logging
 * and hex formatting on to shared code.
 */
#include "drivers/thermoline/globals.h"

#include "drivers/thermoline/diy_thermostat.h"
#include "drivers/thermoline/send_time_timer.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace Globals {

std::unique_ptr<cDIYThermostat> gDIYTherm;
// Its action uses gDIYTherm, so the timer is released before the thermostat.
std::unique_ptr<cSendTimeTimer> gSendTimeTimer;

void writelog(const std::string& text, int level) { QuillardSupport::LogToHostNow(text, level); }

std::string Hexify(const std::string& s) { return rt::Hexify(s); }

}  // namespace Globals
