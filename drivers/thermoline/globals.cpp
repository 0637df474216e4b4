#include "drivers/thermoline/globals.h"

#include "drivers/thermoline/diy_thermostat.h"
#include "drivers/thermoline/send_time_timer.h"
#include "ports/host_log.h"
#include "runtime/text.h"

namespace Globals {

std::unique_ptr<cDIYThermostat> gDIYTherm;
std::unique_ptr<cSendTimeTimer> gSendTimeTimer;

void writelog(const std::string& text, int level) { ports::LogToHostNow(text, level); }

std::string Hexify(const std::string& s) { return rt::Hexify(s); }

}  // namespace Globals
