// radiousb's traffic for the soak: host commands that carry a sequence
// number in their X10 address and function, security-sensor frames that
// carry one in their sensor id, and the junk a hostile CM19 may send.
#pragma once

#include "bench/usb_traffic.h"

namespace bench {

// A command becomes one radio frame, acknowledged by the transceiver. A
// report is a security sensor's frame (id n, event 0x0C), reported at once.
UsbCommand RadiousbCommand(int n);
UsbInReport RadiousbReport(int n);

// Reports of kinds the transceiver does not send, lone acknowledgements and
// ping replies, radio frames cut short, X10 frames that fail their check
// bytes, and security and camera-mount frames whose event is never 0x0C.
UsbBytes RadiousbDeviceJunk(std::mt19937& rng);

inline constexpr UsbTraffic kRadiousbTraffic = {256, RadiousbCommand, RadiousbReport, RadiousbDeviceJunk};

}  // namespace bench
