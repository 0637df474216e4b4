// linkusb's (and linkusb1's) traffic for the soak: host commands that carry
// a sequence number in their X10 address and function, house-wide commands
// heard on the power line that carry one in their house, function and
// signal byte, and the junk a hostile PowerLinc may send.
#pragma once

#include "bench/usb_traffic.h"

namespace bench {

// A command becomes an address report and a command report (8 bytes each;
// the PowerLinc acknowledges neither). A report is a house-wide command
// (All Units Off, All Lights On and the others that name no unit).
UsbCommand LinkusbCommand(int n);
UsbInReport LinkusbReport(int n);

// Reports shorter than 8 bytes, unknown headers, bad house letters,
// addresses and the unit, preset-dim, status and extended functions that
// go with them (never a house-wide one), extended-code halves of random
// content and power-line status reports.
UsbBytes LinkusbDeviceJunk(std::mt19937& rng);

inline constexpr UsbTraffic kLinkusbTraffic = {256, LinkusbCommand, LinkusbReport, LinkusbDeviceJunk};

}  // namespace bench
