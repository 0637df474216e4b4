// How the device ports talk to the host: their lines go out as log packets
// on the driver's host socket, and their debug lines follow the debug flag
// that the host's debug command toggles for the running program.
#pragma once

#include <string>

#include "ports/port_profile.h"

namespace ports {

// A device link that failed ends the driver, since nothing reconnects: the
// line "system error from <device> port: <message> <code>" at level 4, sent
// now, then the end of the main loop.
void EndOnPortError(const std::string& device, const std::string& message, int code);

// How a flush that discarded nothing is reported in the count form.
enum class EmptyFlush { SaysEmpty, CountsZero };

// The debug line of a flush that discarded `discarded`, by `report`; nothing
// outside debug mode.
void LogFlushed(FlushReport report, const std::string& discarded, EmptyFlush empty);

}  // namespace ports
