// The multimeter driver's module state. The flags shared with the host link
// live in hostlink/globals.h, the device port in ports/device_port.h.
#pragma once

#include <memory>

#include "hostlink/globals.h"
#include "ports/device_port.h"

class cMeterRoot;

namespace Globals {

// The packet decoder, receiver of the device port.
extern std::unique_ptr<cMeterRoot> gMeterRoot;
// Smallest change of the displayed value that is reported to the host.
extern double gSignificantChange;

}  // namespace Globals
