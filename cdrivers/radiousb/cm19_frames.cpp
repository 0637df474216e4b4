/*
 * Holds the fixed command frames and builds the variable radio and camera ones, ready to be
 * written as they stand.
 */
#include "cdrivers/radiousb/cm19_frames.h"

const std::array<std::uint8_t, 5> kCm19Init1 = {0x20, 0x34, 0xCB, 0x58, 0xA7};
const std::array<std::uint8_t, 8> kCm19Init2 = {0x80, 0x01, 0x00, 0x00, 0x14, 0x24, 0x20, 0x20};
const std::array<std::uint8_t, 1> kCm19Ping = {0x8B};
const std::array<std::uint8_t, 16> kCm19Clear = {0x9B, 0x00, 0x00, 0x00, 0x00, 0x40, 0x60, 0x00,
                                                 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Cm19Bytes Cm19RadioFrame(std::uint8_t address, std::uint8_t command) {
  // ~ works on a promoted int, so the cast keeps the low byte: 0x60 gives 0x9F.
  return {0x20, address, static_cast<std::uint8_t>(~address), command, static_cast<std::uint8_t>(~command)};
}

Cm19Bytes Cm19CameraFrame(std::uint8_t code, std::uint8_t command, std::uint8_t radioHouseCode) {
  // A house code of 0x06 becomes 0x60; bits above the low nibble are lost.
  return {0x14, code, command, static_cast<std::uint8_t>(radioHouseCode << 4)};
}
