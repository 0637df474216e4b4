// The PowerLinc USB interface's forms of X10 codes: letters for houses,
// units and functions, and Manchester-coded bit patterns.
#pragma once

#include <array>
#include <cstdint>

namespace x10::powerlinc {

// Function letter of a function code 0 to 15.
extern const std::array<char, 16> CIF2PL;
// Host function digit of a received function letter, by its low four bits:
// the lower-case house letter whose X10 code equals the function code.
extern const std::array<char, 16> revCmd;
// Preset level of a received level letter, by its low four bits.
extern const std::array<std::uint8_t, 16> code2level;
// Manchester form of the X10 code of index 0 to 15: each code bit, most
// significant first, becomes 01 (for 0) or 10 (for 1).
extern const std::array<std::uint8_t, 16> units;
// Manchester form of a nibble value 0 to 15.
extern const std::array<std::uint8_t, 16> hexits;

// Host digit "0" to "9", "A" to "F" to its letter "A" to "P".
char CIFadd2PL(char digit);
// Letter "A" to "P" back to the host digit.
char PLadd2CIF(char letter);
// Function letter of a function character "0" to "9", "A" to "F"; 0 for
// any other character.
char CIFcmd2PL(char function);
// Host function digit of a received function letter.
char PLcmd2CIF(char letter);
// Manchester bytes of a host address (house character × 256 + unit
// character). False, with the outputs untouched, when either character is
// not a host digit.
bool TranslateAddress(std::uint16_t address, std::uint8_t& house, std::uint8_t& unit);

}  // namespace x10::powerlinc
