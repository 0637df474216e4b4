#include "bench/usb_traffic.h"

#include <array>

#include "bench/driver_rows.h"

namespace bench {
namespace {

constexpr std::size_t kReportSize = 8;
constexpr std::uint8_t kX10Receive = 0x01;

// The function letter of each X10 function code: the lower-case house
// letter whose X10 code it is.
constexpr std::array<char, 16> kFunctionLetter = {'m', 'e', 'c', 'k', 'o', 'g', 'a', 'i',
                                                  'n', 'f', 'd', 'l', 'p', 'h', 'b', 'j'};
// House-wide functions (they name no unit), and the others.
constexpr std::array<int, 7> kHouseWide = {0x0, 0x1, 0x6, 0x8, 0x9, 0xD, 0xE};
constexpr std::array<int, 9> kNotHouseWide = {0x2, 0x3, 0x4, 0x5, 0x7, 0xA, 0xB, 0xC, 0xF};

UsbBytes Padded(UsbBytes bytes) {
  bytes.resize(kReportSize, 0);
  return bytes;
}

std::uint8_t Letter(char first, int value) { return static_cast<std::uint8_t>(first + value); }

UsbCommand LinkusbCommand(int n) {
  const SequenceAddress a = SequenceAddressOf(n);
  UsbCommand command;
  command.fromHost = SequenceHostCommand(n);
  command.outReports = {Padded({0x00, Letter('A', a.house), Letter('A', a.unit)}),
                        Padded({0x00, Letter('A', a.house), static_cast<std::uint8_t>(kFunctionLetter[a.on ? 2 : 3])})};
  command.echo = CEcho(command.fromHost, 0);
  return command;
}

UsbInReport LinkusbReport(int n) {
  n &= 0xFF;
  const int house = n % 16;
  const int function = kHouseWide[(n / 16) % kHouseWide.size()];
  UsbInReport report;
  report.fromDevice = Padded({kX10Receive, static_cast<std::uint8_t>(n), Letter('A', house),
                              static_cast<std::uint8_t>(kFunctionLetter[function])});
  // A command that names no unit is reported for unit 1, level "L", with
  // the signal byte last.
  report.atHost = std::string("X\x10" "a0" "PX\x80" "0", 8) + HostDigit(function) + HostDigit(house) + "1LPpS" +
                  static_cast<char>(n);
  return report;
}

UsbBytes LinkusbDeviceJunk(std::mt19937& rng) {
  switch (Between(rng, 0, 7)) {
    case 0: {
      // Shorter than a report.
      UsbBytes junk(static_cast<std::size_t>(Between(rng, 1, 7)));
      for (std::uint8_t& byte : junk) byte = AnyByte(rng);
      return junk;
    }
    case 1: {
      // A header the interface does not send.
      std::uint8_t header = AnyByte(rng);
      if (header == kX10Receive || header == 0x40 || header == 0x41 || header == 0x80) header = 0x11;
      return Padded({header, AnyByte(rng), AnyByte(rng), AnyByte(rng)});
    }
    case 2:
      // A house letter out of "A" to "P", or a second byte that is neither
      // an address nor a function.
      return Between(rng, 0, 1) == 0 ? Padded({kX10Receive, AnyByte(rng), 'Z', 'c'})
                                     : Padded({kX10Receive, AnyByte(rng), 'A', '#'});
    case 3:
    case 4:
      // An address.
      return Padded({kX10Receive, AnyByte(rng), Letter('A', Between(rng, 0, 15)), Letter('A', Between(rng, 0, 15))});
    case 5: {
      // A function that names a unit (or asks for its status).
      const int function = kNotHouseWide[static_cast<std::size_t>(Between(rng, 0, kNotHouseWide.size() - 1))];
      return Padded({kX10Receive, AnyByte(rng), Letter('A', Between(rng, 0, 15)),
                     static_cast<std::uint8_t>(kFunctionLetter[function])});
    }
    case 6:
      // Half of an extended code, or its end, of random content.
      return Padded({static_cast<std::uint8_t>(Between(rng, 0, 2) == 0 ? 0x41 : 0x40), AnyByte(rng), AnyByte(rng),
                     AnyByte(rng), AnyByte(rng), AnyByte(rng), AnyByte(rng), AnyByte(rng)});
    default:
      // The power line's status, up or down.
      return Padded({0x80, static_cast<std::uint8_t>(Between(rng, 0, 1))});
  }
}

}  // namespace

const UsbTraffic kLinkusbTraffic = {256, LinkusbCommand, LinkusbReport, LinkusbDeviceJunk};

}  // namespace bench
