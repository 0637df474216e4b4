/*
 * Turns sequence numbers into unit addresses and host commands, and holds the small helpers that
 * the USB programs' traffic shares.
 */
#include "bench/usb_traffic.h"

#include "bench/driver_rows.h"

namespace bench {

SequenceAddress SequenceAddressOf(int n) {
  n &= 0xFF;
  // Bits 0 to 2 give the house, 3 to 6 the unit, and a clear bit 7 means ON: 137 (0x89) is house
  // 1, unit 1, OFF.
  return SequenceAddress{n & 7, (n >> 3) & 15, (n >> 7) == 0};
}

char HostDigit(int value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

std::string SequenceHostCommand(int n) {
  const SequenceAddress a = SequenceAddressOf(n);
  return CHostCommand(static_cast<std::uint8_t>(n & 0xFF), a.on ? '2' : '3', static_cast<std::uint8_t>(HostDigit(a.house)),
                      static_cast<std::uint8_t>(HostDigit(a.unit)));
}

int Between(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

std::uint8_t AnyByte(std::mt19937& rng) { return static_cast<std::uint8_t>(Between(rng, 0, 255)); }

std::vector<std::string> UsbCommandLine(const std::string& path, int hostPort, const std::string& interfaceName) {
  return {path, "usb", "127.0.0.1", std::to_string(hostPort), interfaceName};
}

}  // namespace bench
