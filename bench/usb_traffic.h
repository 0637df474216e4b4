// The USB programs' traffic for the benchmark and the soak, in one form for
// every program: host commands and interface reports that carry a sequence
// number, what each must produce at the other end, and the junk a hostile
// interface may send. The interfaces themselves are the fakes of the
// drivers' end-to-end tests on the emulated USB bus.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/usb/fake_usb_device.h"

namespace bench {

using UsbBytes = testsupport::Bytes;

// A host command with its sequence number: the OUT reports it becomes, in
// the order they are written, and the echo that ends it.
struct UsbCommand {
  std::string fromHost;
  std::vector<UsbBytes> outReports;
  std::string echo;
};

// An IN report with its sequence number and the host report it becomes.
struct UsbInReport {
  UsbBytes fromDevice;
  std::string atHost;
};

// One program's traffic. Sequence numbers run modulo `sequenceModulo`;
// numbers next to each other never make the same command or report.
struct UsbTraffic {
  int sequenceModulo;
  UsbCommand (*command)(int n);
  UsbInReport (*report)(int n);
  // Never longer than the interrupt packet (8 bytes), and never anything
  // the driver could report as one of the valid reports.
  UsbBytes (*deviceJunk)(std::mt19937& rng);
};

// The unit command a sequence number names (modulo 256): houses A to H,
// units 1 to 16, ON and OFF. Numbers next to each other never share an
// address.
struct SequenceAddress {
  int house;  // 0 to 7: A to H
  int unit;   // 0 to 15
  bool on;
};
SequenceAddress SequenceAddressOf(int n);
// The host's digit character of a value 0 to 15.
char HostDigit(int value);
// The host packet of that command, with n (modulo 256) as its transaction
// byte, and its echo with result 0.
std::string SequenceHostCommand(int n);

int Between(std::mt19937& rng, int low, int high);
std::uint8_t AnyByte(std::mt19937& rng);

// radiousb's: a command becomes one radio frame, acknowledged by the
// transceiver; a report is a security sensor's frame (id n, event 0x0C),
// reported at once. Its junk: kinds the transceiver does not send, lone
// acknowledgements and ping replies, radio frames cut short, X10 frames
// that fail their check bytes, security and camera-mount frames whose
// event is never 0x0C.
extern const UsbTraffic kRadiousbTraffic;
// linkusb's (and linkusb1's): a command becomes an address report and a
// command report (8 bytes each, acknowledged by nothing); a report is a
// house-wide command heard on the power line (one that names no unit),
// numbered by its house, function and signal byte. Its junk: reports
// shorter than 8 bytes, unknown headers, bad house letters, addresses and
// the functions that name a unit, extended-code halves of random content,
// power-line status reports.
extern const UsbTraffic kLinkusbTraffic;

// The command line of a USB program for a host on this loopback port.
std::vector<std::string> UsbCommandLine(const std::string& path, int hostPort, const std::string& interfaceName);

}  // namespace bench
