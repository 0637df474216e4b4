// The part of a driver's Globals module that the host link reads and writes.
// Each program is its own process, so these are plain process-wide flags;
// a driver adds its own members to the namespace in its own files.
#pragma once

namespace Globals {

// Ends the main loop; set by the host's quit and ping commands, a host socket
// error, a device port that fails, or the driver itself. Nothing clears it.
extern bool DoQuit;

// Switches the drivers' debug lines on; toggled by the host's debug command.
extern bool DebugMode;

}  // namespace Globals
