// The HTTP driver programs under a hostile host and a hostile controller or
// bridge for a set time, built with the sanitizers. The verdict is the line
// soak's: no crash, no sanitizer report, resident memory flat after the
// first seconds, and everything that must arrive did arrive, in order.
#pragma once

#include <chrono>

#include "soak/line_soak.h"

namespace soak {

SoakResult SoakGatewaylink(std::chrono::seconds duration, unsigned seed);
SoakResult SoakLampbridge(std::chrono::seconds duration, unsigned seed);

}  // namespace soak
