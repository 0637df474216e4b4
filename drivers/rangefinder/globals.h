// The range-finder driver's module state. The flags shared with the host link
// live in hostlink/globals.h, the device port in ports/device_port.h.
#pragma once

#include <memory>
#include <string>

#include "hostlink/globals.h"
#include "ports/device_port.h"

class cMaxSonarParent;

namespace Globals {

// Window and threshold of the filter, from the command line.
extern int gHyst;
extern int gSig;

// The driver object; made before the device port, kept for the process.
extern std::unique_ptr<cMaxSonarParent> gMaxSonarPort;

// One log line at level 2 to the host; on standard output while there is
// no host socket.
void LogToHostOrPrint(const std::string& text);

}  // namespace Globals
