// X10 house, unit and function codes, and the translations between the
// host's digit characters and the interfaces' codes.
//
// The host names a unit by two digit characters, house "0" to "F" (houses A
// to P) and unit "0" to "F" (units 1 to 16), and a function by one digit
// "0" to "F". Every table here is indexed 0 to 15, by a digit's value or by
// a 4-bit code, and every lookup that starts from a host character checks it
// first, so a stray character never indexes past a table.
#pragma once

#include <array>
#include <cstdint>

namespace x10 {

// Status results of the translators (0 is success); the drivers echo them to
// the host in byte 7.
inline constexpr int kBadFunction = 3;
inline constexpr int kBadAddress = 4;

// X10 function codes (the value of the host's function digit).
inline constexpr std::uint8_t kFunctionAllUnitsOff = 0x0;
inline constexpr std::uint8_t kFunctionAllLightsOn = 0x1;
inline constexpr std::uint8_t kFunctionOn = 0x2;
inline constexpr std::uint8_t kFunctionDim = 0x4;
inline constexpr std::uint8_t kFunctionBright = 0x5;
inline constexpr std::uint8_t kFunctionExtended = 0x7;
inline constexpr std::uint8_t kFunctionPresetDim0 = 0xA;
inline constexpr std::uint8_t kFunctionPresetDim1 = 0xB;

// Powerline code of house A to P or unit 1 to 16 (the published X10 table).
inline constexpr std::array<std::uint8_t, 16> kPowerlineCode = {
    0x6, 0xE, 0x2, 0xA, 0x1, 0x9, 0x5, 0xD, 0x7, 0xF, 0x3, 0xB, 0x0, 0x8, 0x4, 0xC};

// Radio house code of house A to P.
inline constexpr std::array<std::uint8_t, 16> kRadioHouseCode = {
    0x6, 0x7, 0x4, 0x5, 0x8, 0x9, 0xA, 0xB, 0xE, 0xF, 0xC, 0xD, 0x0, 0x1, 0x2, 0x3};

// Powerline house code of a house index, in the high nibble.
extern const std::array<std::uint8_t, 16> hc;
// Powerline unit code of a unit index, in the low nibble.
extern const std::array<std::uint8_t, 16> units;
// Function code of a function digit's value (the identity).
extern const std::array<std::uint8_t, 16> commands;
// Host digit character of a powerline code (the inverse of kPowerlineCode).
extern const std::array<char, 16> rev;
// Function digit character of a function code ("0" to "9", "A" to "F").
extern const std::array<char, 16> revCmd;
// Radio house code of a house index, in the high nibble.
extern const std::array<std::uint8_t, 16> RFHC;
// Radio house code of a house index, in the low nibble.
extern const std::array<std::uint8_t, 16> HC;
// Radio house code of a house index (camera-mount commands).
extern const std::array<std::uint8_t, 16> house2code;
// Host house character of a radio house code (the inverse of kRadioHouseCode).
extern const std::array<char, 16> code2house;
// Host digit character of a unit index.
extern const std::array<char, 16> code2unit;
// Preset-dim level 0 to 15 to its X10 code and back: both reverse the four
// bits, which is the published order of preset levels by house code.
extern const std::array<std::uint8_t, 16> level2code;
extern const std::array<std::uint8_t, 16> code2level;
// Radio unit bits of a unit index: the command-byte bits (LOunits), and 0x80
// for units 9 to 16, which set 0x04 in the address byte (HIunits).
extern const std::array<std::uint8_t, 16> LOunits;
extern const std::array<std::uint8_t, 16> HIunits;

// Value 0 to 15 of a host digit "0" to "9" or "A" to "F"; -1 for any other
// character (lower case included).
int HostDigitValue(char digit);

// The host's 16-bit address: house character × 256 + unit character.
constexpr std::uint16_t HostAddress(char house, char unit) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(house) << 8) |
                                    static_cast<std::uint8_t>(unit));
}

// Powerline form: house code in the high nibble, unit code in the low
// nibble. 0, or kBadAddress with the outputs untouched.
int TranslateAddress(std::uint16_t address, std::uint8_t& house, std::uint8_t& unit);
// Radio form with the house code in the high nibble and the unit index 0 to
// 15. 0, or kBadAddress.
int TranslateRFAddress(std::uint16_t address, std::uint8_t& house, std::uint8_t& unitIndex);
// Radio form with the house code in the low nibble and the unit index (the
// radio-only interface's form). 0, or kBadAddress.
int TranslateRadioAddress(std::uint16_t address, std::uint8_t& house, std::uint8_t& unitIndex);
// Function code of a function character. 0, or kBadFunction.
int TranslateCommand(char function, std::uint8_t& code);

// Host address (two characters) of a powerline byte: house code in the high
// nibble, unit code in the low nibble. Every byte has one.
std::uint16_t ReverseAddress(std::uint8_t x10Byte);
// Function character of the low nibble of a powerline byte.
char ReverseCommand(std::uint8_t x10Byte);

}  // namespace x10
