// The multimeter driver's module state. The flags and the device port
// shared with the host link live in hostlink/globals.h; this driver keeps
// its debug flag in CommandSupportModule.
#pragma once

#include <memory>

#include "hostlink/globals.h"

class cMeterRoot;

namespace Globals {

// The packet decoder, receiver of the device port.
extern std::unique_ptr<cMeterRoot> gMeterRoot;
// Smallest change of the displayed value that is reported to the host.
extern double gSignificantChange;

}  // namespace Globals
