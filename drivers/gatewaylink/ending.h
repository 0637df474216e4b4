// Once the driver is ending (the host asked it to quit, or the host link is
// gone) nothing may keep it alive: no controller request is started or
// waited for any more, and its pauses end at once. While the host is there,
// requests and pauses keep the event loop running as usual, so host packets
// and poll replies are still handled inside them.
#pragma once

namespace vera {

// True once the driver is ending.
bool Ending();

// Runs the event loop for `ms` milliseconds, like a pause of the
// application, but returns as soon as the driver is ending.
void Pause(int ms);

}  // namespace vera
