/*
 * Holds the storage for the process-wide flags; a driver starts running, with debug off.
 */
#include "hostlink/globals.h"

namespace Globals {

bool DoQuit = false;
bool DebugMode = false;

}  // namespace Globals
