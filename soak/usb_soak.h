// The USB programs under a hostile host and a hostile interface on the
// emulated USB bus (umockdev), one row a program. Valid host commands and
// interface reports carry sequence numbers and are mixed with junk both
// ways, bursts, pauses and, for the programs that take their interface
// back, the interface being unplugged and plugged in again. The verdict is
// the line soak's: no crash, no sanitizer report, resident memory flat over
// the timed run that follows a warm-up (every kind of traffic and any
// unplugs), every valid command's OUT reports and every valid report's host
// packet arriving, in order.
//
// umockdev needs its preload library in the soak's own process (it
// emulates the device), and the line rows must not run under it: each USB
// row runs in a process started again under the preload.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "soak/line_soak.h"

namespace soak {

inline constexpr const char* kUsbRowOption = "--usb-row";

struct UsbRow {
  std::string name;
  // False while the soak finds something open with this row (its reason
  // beside the row): the default soak and the gate leave it out, and it
  // runs when named on the soak's command line.
  bool soaked = true;
};

const std::vector<UsbRow>& UsbRows();
bool IsUsbRow(const std::string& name);

// Starts pnx-soak again under umockdev's preload to soak one USB row
// (kUsbRowOption). Returns only when that cannot be done.
void RunUsbRowUnderPreload(const std::string& name, int seconds, unsigned seed);

SoakResult SoakUsbRow(const std::string& name, std::chrono::seconds duration, unsigned seed);

}  // namespace soak
