// The tag reader driver's module state. The flags shared with the host link
// live in hostlink/globals.h, the device port in ports/device_port.h.
#pragma once

#include <memory>

#include "hostlink/globals.h"
#include "ports/device_port.h"

class cRFID;

namespace Globals {

// The reader object; made before the device port, whose serial set-up reads
// its reader type.
extern std::unique_ptr<cRFID> gRFID;

}  // namespace Globals
