// The baseline of the USB rows: a program that does nothing but bare
// libusb-1.0 writes and reads against the emulated device, relaying them
// over loopback TCP the way a driver relays them to its host. Its latency is
// what the emulation itself costs (umockdev forwards every usbfs request of
// the program to the process that emulates the device).
//
// Link: every frame is one length byte and that many bytes. The bench
// sends OUT reports for the program to write; the program sends every IN
// report it reads. It ends when the bench closes the link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline constexpr const char* kBareLibusbOption = "--bare-libusb";

// The command line that runs the program (pnx-bench itself) against the
// device of this vendor and product, with the bench listening on `port`.
std::vector<std::string> BareLibusbCommandLine(const std::string& benchPath, int port, std::uint16_t vendorId,
                                               std::uint16_t productId);

// The program's main, for argv as BareLibusbCommandLine makes it.
int RunBareLibusb(int argc, char** argv);

// One frame of the link.
std::string BareLibusbFrame(const std::vector<std::uint8_t>& report);

}  // namespace bench
