/*
 * Turns codes that are already translated into the bytes of one CM15 report, without writing
 * anything or keeping state. House and function or unit are merged by OR, so a stray bit in the
 * other's nibble would change the command.
 */
#include "cdrivers/powerusb/cm15_commands.h"

#include <algorithm>

#include "cdrivers/common/x10/x10_codes.h"

Cm15Bytes AddressCommand(std::uint8_t house, std::uint8_t unit) {
  return {0x04, static_cast<std::uint8_t>(house | unit)};
}

Cm15Bytes FunctionCommand(std::uint8_t house, std::uint8_t function) {
  return {0x06, static_cast<std::uint8_t>(house | function)};
}

// 22 dims give 22 << 3 = 0xB0, and with the header 0xB6. A count above 31 would lose its top bits
// in the cast.
std::uint8_t DimByte(std::uint8_t dims) { return static_cast<std::uint8_t>((dims << 3) | kCm15DimHeader); }

// Integer division rounds down twice: 0x16 is 22 * 100 / 210 = 10, then 10 / 5 = 2 steps. The
// clamp lifts 0 to 1 and holds amounts above 210 at 20.
std::uint8_t ReceivedDimSteps(std::uint8_t amount) {
  return static_cast<std::uint8_t>(std::clamp(amount * 100 / kCm15FullReceivedDim / 5, 1, 20));
}

Cm15Bytes DimCommand(std::uint8_t house, std::uint8_t function, std::uint8_t dims) {
  return {0x06, static_cast<std::uint8_t>(house | function), DimByte(dims)};
}

// Only the low four bits of the level choose the code, so levels 3 and 19 differ only by the
// function passed in.
Cm15Bytes PresetDimCommand(std::uint8_t function, std::uint8_t level) {
  return {0x06, static_cast<std::uint8_t>(function | (x10::level2code[level & 0x0F] << 4))};
}

// The unit travels inside the command, so CM15Send sends no address before it.
Cm15Bytes ExtendedCommand(std::uint8_t house, std::uint8_t unit, std::uint8_t data, std::uint8_t command) {
  return {0x07, static_cast<std::uint8_t>(house | 0x07), unit, data, command};
}

// Address 0x60 is followed by 0x9F. The casts are needed because ~ yields an int.
Cm15Bytes RadioCommand(std::uint8_t address, std::uint8_t command) {
  return {
      0xEB, 0x20, address, static_cast<std::uint8_t>(~address), command, static_cast<std::uint8_t>(~command)};
}

Cm15Bytes CameraMountCommand(std::uint8_t code, std::uint8_t command, std::uint8_t radioHouseCode) {
  return {0xEB, 0x14, code, command, static_cast<std::uint8_t>(radioHouseCode << 4)};
}

const std::array<std::uint8_t, 8> kCm15ClockAnswer = {0x9B, 0x00, 0x00, 0x00, 0x00, 0x40, 0x60, 0x00};

const std::array<std::uint8_t, 35> kCm15ClearA = {0xFB, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x01,
                                                  0x5B, 0x81, 0x2A, 0x00, 0x18, 0x00, 0x00, 0x14, 0x20,
                                                  0x15, 0x24, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x18, 0x00, 0x1A, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
const std::array<std::uint8_t, 19> kCm15ClearB = {0xFB, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x40, 0x5B,
                                                  0xC0, 0x2A, 0x00, 0x00, 0x01, 0x10, 0x14, 0x20, 0x15};
const std::array<std::uint8_t, 19> kCm15ClearC = {0xFB, 0x00, 0x10, 0x24, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x00, 0x18, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
