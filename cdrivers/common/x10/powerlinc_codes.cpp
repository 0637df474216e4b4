/*
 * Translates between the host's hexadecimal digits and the letters and bytes of a powerline
 * interface, by fixed tables and character shifts. The units and hexits tables are generated by
 * passing nibbles through Manchester, and TranslateAddress looks its bytes up in units.
 */
#include "cdrivers/common/x10/powerlinc_codes.h"

#include <cstddef>

#include "cdrivers/common/x10/x10_codes.h"

namespace x10::powerlinc {
namespace {

// Each bit, highest first, becomes two: 1 gives 10 and 0 gives 01. So 5 (0101) becomes 01100110,
// or 0x66.
constexpr std::uint8_t Manchester(std::uint8_t nibble) {
  std::uint8_t out = 0;
  for (int bit = 3; bit >= 0; --bit) out = static_cast<std::uint8_t>((out << 2) | ((nibble >> bit) & 1 ? 0b10 : 0b01));
  return out;
}

template <typename Fn>
constexpr std::array<std::uint8_t, 16> MakeBytes(Fn fn) {
  std::array<std::uint8_t, 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = fn(i);
  return table;
}

}  // namespace

// The same rule as revCmd read the other way: the lower-case house letter
// whose X10 code is the function code, so a function sent and the same
// function received name one letter.
const std::array<char, 16> CIF2PL = {'m', 'e', 'c', 'k', 'o', 'g', 'a', 'i',
                                     'n', 'f', 'd', 'l', 'p', 'h', 'b', 'j'};
const std::array<char, 16> revCmd = {'C', '6', 'E', '2', 'A', '1', '9', '5',
                                     'D', '7', 'F', '3', 'B', '0', '8', '4'};
const std::array<std::uint8_t, 16> code2level = {3, 6, 7, 4, 5, 8, 9, 10, 11, 14, 15, 12, 13, 0, 1, 2};
const std::array<std::uint8_t, 16> units =
    MakeBytes([](std::size_t i) { return Manchester(kPowerlineCode[i]); });
const std::array<std::uint8_t, 16> hexits =
    MakeBytes([](std::size_t i) { return Manchester(static_cast<std::uint8_t>(i)); });

// Two offsets bridge the gap between '9' and 'A' in ASCII: '0' to '9' give 'A' to 'J', 'A' to 'F'
// give 'K' to 'P'. The input is not range-checked.
char CIFadd2PL(char digit) { return static_cast<char>(digit <= '9' ? digit + 0x11 : digit + 0x0A); }

char PLadd2CIF(char letter) { return static_cast<char>(letter <= 'J' ? letter - 0x11 : letter - 0x0A); }

char CIFcmd2PL(char function) {
  const int value = HostDigitValue(function);
  // A character that is no hexadecimal digit gives the NUL character.
  return value < 0 ? 0 : CIF2PL[value];
}

// The low four bits are the index, so letter case does not matter: 'm' (0x6D) gives 13, hence '0'.
char PLcmd2CIF(char letter) { return revCmd[letter & 0x0F]; }

bool TranslateAddress(std::uint16_t address, std::uint8_t& house, std::uint8_t& unit) {
  const int h = HostDigitValue(static_cast<char>(address >> 8));
  const int u = HostDigitValue(static_cast<char>(address & 0xFF));
  // Both digits are checked before either output is written, so a failure leaves house and unit
  // untouched.
  if (h < 0 || u < 0) return false;
  house = units[h];
  unit = units[u];
  return true;
}

}  // namespace x10::powerlinc
