// X10 radio (RF) frames: the address and command bytes of a radio command,
// their decoding back to host characters, and the camera-mount code bytes.
//
// On the air each byte is followed by its complement. The address byte holds
// the radio house code in its high nibble and 0x04 for units 9 to 16; the
// command byte holds the function and the remaining unit bits.
#pragma once

#include <cstdint>

namespace x10 {

// Radio command bytes of the functions the radio protocol knows.
inline constexpr std::uint8_t kRadioOn = 0x00;
inline constexpr std::uint8_t kRadioOff = 0x20;
inline constexpr std::uint8_t kRadioAllUnitsOff = 0x80;
inline constexpr std::uint8_t kRadioAllLightsOn = 0x90;
inline constexpr std::uint8_t kRadioDim = 0x98;
inline constexpr std::uint8_t kRadioBright = 0x88;
// Address byte of the frames that carry a raw code instead of a unit.
inline constexpr std::uint8_t kRadioRawAddress = 0xEE;

// Radio command byte of a function code: ON, OFF, All Units Off, All Lights
// On, DIM and BRIGHT have their own; every other function sends OFF.
std::uint8_t RadioFunctionByte(std::uint8_t functionCode);

struct RadioFrame {
  std::uint8_t address = 0;
  std::uint8_t command = 0;
};

// True for the functions whose radio command byte is a fixed code that
// names no unit: All Units Off, All Lights On, DIM and BRIGHT. A receiver
// decodes them only in that exact form, so they carry no unit bits.
bool IsHouseWideRadioFunction(std::uint8_t functionCode);

// The frame of a radio command: house code in the high nibble of
// `radioHouse`, unit index 0 to 15, function code. ON, OFF (and every
// function sent as OFF) carry the unit bits; the fixed codes carry the bare
// house byte.
RadioFrame EncodeRadioCommand(std::uint8_t radioHouse, std::uint8_t unitIndex,
                              std::uint8_t functionCode);

// A decoded radio code as the host names it.
struct RadioCode {
  char function = 0;  // "0" to "5", or "t" for a raw code
  char house = 0;     // host house digit; 0 for a raw code
  char unit = 0;      // host unit digit; the command byte for a raw code
};

// Decodes address byte `a` and command byte `c`. DIM and BRIGHT name no
// unit: they take `lastUnit`, the unit of the code before them.
RadioCode DecodeRadioCode(std::uint8_t a, std::uint8_t c, char lastUnit);

// True when the frame sets bits that no remote sets together (0x0B of the
// address and 0x07 of the command): such a frame is a reception fault.
bool IsIllogicalRadioFrame(std::uint8_t a, std::uint8_t c);

struct CameraMountBytes {
  std::uint8_t code = 0;
  std::uint8_t command = 0;
};

// Code and command bytes of a camera-mount command for a radio house code
// (0 to 15) and a command code (0 to 15). The mount checks the code byte
// against the house and the command byte: (house << 4) + command byte -
// 0x2B, modulo 256.
CameraMountBytes EncodeCameraMount(std::uint8_t radioHouseCode, std::uint8_t commandCode);
// The code byte that goes with a camera-mount command byte and the frame's
// house byte (radio house code in the high nibble), by the check above.
std::uint8_t CameraMountCode(std::uint8_t houseByte, std::uint8_t commandByte);

}  // namespace x10
