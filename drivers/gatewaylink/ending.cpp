/*
 * Reads the host link's quit flag afresh on each call.
 */
#include "drivers/gatewaylink/ending.h"

#include "hostlink/globals.h"

namespace vera {

bool Ending() { return Globals::DoQuit; }

}  // namespace vera
