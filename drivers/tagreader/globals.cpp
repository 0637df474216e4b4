/*
 * Defines the owning pointer to the reader object, null until start-up fills it; destroying it
 * needs the complete class, hence rfid.h.
 */
#include "drivers/tagreader/globals.h"

#include "drivers/tagreader/rfid.h"

namespace Globals {

std::unique_ptr<cRFID> gRFID;

}  // namespace Globals
