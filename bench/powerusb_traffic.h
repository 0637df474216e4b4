// powerusb's traffic for the benchmark and the soak: host commands and
// powerline reports that carry a sequence number in their X10 address and
// function, and the junk a hostile CM15 may send.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "bench/usb_traffic.h"

namespace bench {

// Sequence numbers run modulo this: eight houses (A to H), sixteen units,
// ON and OFF. Numbers next to each other never share an address.
inline constexpr int kPowerusbSequenceModulo = 256;

// A command becomes the address, then the function, each acknowledged by
// the interface. A report is a powerline upload with the address and the
// function in one IN report.
UsbCommand PowerusbCommand(int n);
UsbInReport PowerusbReport(int n);

// An IN report a hostile interface sends: unknown report types, uploads
// cut short or with an impossible count, radio frames of random content,
// status reports of the wrong size, the interface asking for the clock.
// Every address it carries is of houses I to P and no function it carries
// is ON or OFF, so nothing it makes the driver report can be taken for a
// valid report. Never longer than the interrupt packet (8 bytes): a real
// interface cannot send more in one report.
UsbBytes PowerusbDeviceJunk(std::mt19937& rng);

inline constexpr UsbTraffic kPowerusbTraffic = {kPowerusbSequenceModulo, PowerusbCommand, PowerusbReport,
                                                PowerusbDeviceJunk};

// The command line of powerusb for a host on this loopback port.
std::vector<std::string> PowerusbCommandLine(const std::string& path, int hostPort);

// The driver's log line once it is in its main loop.
inline constexpr const char* kPowerusbReady = "CM15: Ready !";
// Its log line when the interface has left.
inline constexpr const char* kPowerusbUnplugged = "CM15: CM15 has terminated service (USB unplugged ?)";

}  // namespace bench
