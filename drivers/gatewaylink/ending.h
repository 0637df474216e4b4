// Once the driver is ending (the host asked it to quit, or the host link is
// gone) nothing may keep it alive: no controller request is started or
// waited for any more, and the long poll asks nothing more. While the host
// is there, requests keep the event loop running as usual, so host packets
// and poll replies are still handled while they wait.
#pragma once

namespace vera {

// True once the driver is ending.
bool Ending();

}  // namespace vera
