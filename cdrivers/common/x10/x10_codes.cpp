/*
 * Derives lookup tables from kPowerlineCode, kRadioHouseCode and the radio unit bits, then uses
 * them to turn host digit characters into interface codes and back. The Translate functions check
 * characters through HostDigitValue before they index a table and report a bad one as a status.
 * The Reverse functions need no check, since a nibble cannot exceed 15.
 */
#include "cdrivers/common/x10/x10_codes.h"

#include <cstddef>

namespace x10 {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

template <typename Fn>
constexpr Bytes MakeBytes(Fn fn) {
  Bytes table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(fn(i));
  return table;
}

// Digit character of a value 0 to 15.
constexpr char DigitChar(std::size_t value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

// The inverse of a 16-entry code row: the host digit whose code is i.
constexpr std::array<char, 16> Inverse(const Bytes& codeOfIndex) {
  // Each code 0 to 15 must occur once in the row, or a slot keeps the null character.
  // kPowerlineCode starts 0x6, 0xE, so inverse[0x6] is "0" and inverse[0xE] is "1".
  std::array<char, 16> inverse{};
  for (std::size_t i = 0; i < codeOfIndex.size(); ++i) inverse[codeOfIndex[i]] = DigitChar(i);
  return inverse;
}

constexpr std::uint8_t ReverseFourBits(std::size_t v) {
  // Swaps bit 0 with bit 3 and bit 1 with bit 2, so 3 (0011) gives 12 (1100). Applying it twice
  // restores the value, so level2code and code2level can share it.
  return static_cast<std::uint8_t>(((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3));
}

// Checks both characters of a host address and gives their values.
bool AddressDigits(std::uint16_t address, int& house, int& unit) {
  // Both outputs are written even on failure and may be -1, so a caller must test the result
  // before indexing with them.
  house = HostDigitValue(static_cast<char>(address >> 8));
  unit = HostDigitValue(static_cast<char>(address & 0xFF));
  return house >= 0 && unit >= 0;
}

}  // namespace

const Bytes hc = MakeBytes([](std::size_t i) { return kPowerlineCode[i] << 4; });
const Bytes units = kPowerlineCode;
const Bytes commands = MakeBytes([](std::size_t i) { return i; });
const std::array<char, 16> rev = Inverse(kPowerlineCode);
const std::array<char, 16> revCmd = {'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
const Bytes RFHC = MakeBytes([](std::size_t i) { return kRadioHouseCode[i] << 4; });
const Bytes HC = kRadioHouseCode;
const Bytes house2code = kRadioHouseCode;
const std::array<char, 16> code2house = Inverse(kRadioHouseCode);
const std::array<char, 16> code2unit = revCmd;
const Bytes level2code = MakeBytes(ReverseFourBits);
const Bytes code2level = MakeBytes(ReverseFourBits);
// Index 6 has the bits 4 and 2 set, which gives 0x40 | 0x08 = 0x48.
const Bytes LOunits = MakeBytes([](std::size_t u) {
  return ((u & 1) ? 0x10 : 0) | ((u & 2) ? 0x08 : 0) | ((u & 4) ? 0x40 : 0);
});
const Bytes HIunits = MakeBytes([](std::size_t u) { return (u & 8) ? 0x80 : 0; });

int HostDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

int TranslateAddress(std::uint16_t address, std::uint8_t& house, std::uint8_t& unit) {
  int h = 0, u = 0;
  if (!AddressDigits(address, h, u)) return kBadAddress;
  // Address "A1" has the values 10 and 1, giving house 0x30 and unit 0x0E; ReverseAddress turns
  // the combined 0x3E back into "A1".
  house = hc[h];
  unit = units[u];
  return 0;
}

int TranslateRFAddress(std::uint16_t address, std::uint8_t& house, std::uint8_t& unitIndex) {
  int h = 0, u = 0;
  if (!AddressDigits(address, h, u)) return kBadAddress;
  house = RFHC[h];
  unitIndex = static_cast<std::uint8_t>(u);
  return 0;
}

int TranslateRadioAddress(std::uint16_t address, std::uint8_t& house, std::uint8_t& unitIndex) {
  int h = 0, u = 0;
  if (!AddressDigits(address, h, u)) return kBadAddress;
  house = HC[h];
  unitIndex = static_cast<std::uint8_t>(u);
  return 0;
}

int TranslateCommand(char function, std::uint8_t& code) {
  const int value = HostDigitValue(function);
  if (value < 0) return kBadFunction;
  code = commands[value];
  return 0;
}

std::uint16_t ReverseAddress(std::uint8_t x10Byte) {
  return HostAddress(rev[x10Byte >> 4], rev[x10Byte & 0x0F]);
}

char ReverseCommand(std::uint8_t x10Byte) { return revCmd[x10Byte & 0x0F]; }

}  // namespace x10
