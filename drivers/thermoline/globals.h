// The thermostat driver's module state and logging routines. The flags shared
// with the host link live in hostlink/globals.h, the device port in
// ports/device_port.h.
#pragma once

#include <memory>
#include <string>

#include "hostlink/globals.h"
#include "ports/device_port.h"

class cDIYThermostat;
class cSendTimeTimer;

namespace Globals {

// The driver object; made once the device port exists.
extern std::unique_ptr<cDIYThermostat> gDIYTherm;
// Sends the device the time every 10 seconds; made after the first ping.
extern std::unique_ptr<cSendTimeTimer> gSendTimeTimer;

// One log line to the host at `level`, sent at once.
void writelog(const std::string& text, int level);

// Each byte as a blank and two upper-case hex digits.
std::string Hexify(const std::string& s);

}  // namespace Globals
