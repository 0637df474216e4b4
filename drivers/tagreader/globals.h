// The tag reader driver's module state. The flags and the device port shared
// with the host link live in hostlink/globals.h.
#pragma once

#include <memory>

#include "hostlink/globals.h"

class cRFID;

namespace Globals {

// The reader object; made before the device port, whose serial set-up reads
// its reader type.
extern std::unique_ptr<cRFID> gRFID;

}  // namespace Globals
