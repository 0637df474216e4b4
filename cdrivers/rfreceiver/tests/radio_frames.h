// The tests' own encoder of the receiver's frames: a bit-count byte, then
// the frame bytes, laid out as the receiver sends them.
#pragma once

#include <cstdint>
#include <string>

#include "cdrivers/common/rf/tests/byte_list.h"

namespace radio_frames {

// Radio house codes of houses A to P.
inline constexpr std::uint8_t kHouseCode[16] = {6, 7, 4, 5, 8, 9, 0xA, 0xB, 0xE, 0xF, 0xC, 0xD, 0, 1, 2, 3};

inline constexpr std::uint8_t kOn = 0x00, kOff = 0x20, kAllUnitsOff = 0x80, kAllLightsOn = 0x90,
                              kDim = 0x98, kBright = 0x88;

// 32 bits: address, its complement, command, its complement.
inline std::string FourByteFrame(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return Bytes({0x20, b0, b1, b2, b3});
}

// An X10 code for house index 0 to 15 (A to P) and unit index 0 to 15
// (1 to 16): units 9 to 16 set 0x04 of the address; unit bits 1, 2 and 4
// are 0x10, 0x08 and 0x40 of the command. All-units and dim codes carry no
// unit.
inline std::string X10(int house, int unit, std::uint8_t function) {
  std::uint8_t a = static_cast<std::uint8_t>(kHouseCode[house] << 4);
  std::uint8_t c = function;
  if (function == kOn || function == kOff) {
    if (unit & 8) a |= 0x04;
    if (unit & 1) c |= 0x10;
    if (unit & 2) c |= 0x08;
    if (unit & 4) c |= 0x40;
  }
  return FourByteFrame(a, static_cast<std::uint8_t>(~a), c, static_cast<std::uint8_t>(~c));
}

// A security sensor: address, the address with its low nibble inverted,
// status, its complement.
inline std::string Security(std::uint8_t address, std::uint8_t status) {
  return FourByteFrame(address, address ^ 0x0F, status, static_cast<std::uint8_t>(~status));
}

// An RFXcom sensor: address, the address with its high nibble inverted,
// then the reading's two bytes.
inline std::string Sensor(std::uint8_t address, std::uint8_t high, std::uint8_t low) {
  return FourByteFrame(address, address ^ 0xF0, high, low);
}

}  // namespace radio_frames
