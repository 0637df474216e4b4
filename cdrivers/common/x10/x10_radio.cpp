/*
 * Packs house, unit and function codes into the two bytes of a radio frame, unpacks received bytes
 * into host characters, and computes camera-mount check codes. Encoding and decoding share the
 * unit bit layout of LOunits and HIunits, so a change to one side must be matched in the other.
 */
#include "cdrivers/common/x10/x10_radio.h"

#include "cdrivers/common/x10/x10_codes.h"

namespace x10 {

std::uint8_t RadioFunctionByte(std::uint8_t functionCode) {
  switch (functionCode) {
    case 0: return kRadioAllUnitsOff;
    case 1: return kRadioAllLightsOn;
    case 2: return kRadioOn;
    case 3: return kRadioOff;
    case 4: return kRadioDim;
    case 5: return kRadioBright;
    default: return kRadioOff;
  }
}

bool IsHouseWideRadioFunction(std::uint8_t functionCode) {
  // Tests the byte rather than the code, so a function that falls back to OFF counts as naming a
  // unit.
  switch (RadioFunctionByte(functionCode)) {
    case kRadioAllUnitsOff:
    case kRadioAllLightsOn:
    case kRadioDim:
    case kRadioBright:
      return true;
    default:
      return false;
  }
}

RadioFrame EncodeRadioCommand(std::uint8_t radioHouse, std::uint8_t unitIndex,
                              std::uint8_t functionCode) {
  const std::uint8_t u = unitIndex & 0x0F;
  RadioFrame frame;
  if (IsHouseWideRadioFunction(functionCode)) {
    // Unit bits would change the meaning here: 0x10 added to All Units Off (0x80) gives All Lights
    // On (0x90).
    frame.address = radioHouse & 0xF0;
    frame.command = RadioFunctionByte(functionCode);
    return frame;
  }
  // House byte 0x60, unit index 9 and ON give address 0x64 and command 0x10, which DecodeRadioCode
  // reads back as house "0", unit "9", function "2".
  frame.address = static_cast<std::uint8_t>((radioHouse & 0xF0) | (HIunits[u] ? 0x04 : 0));
  frame.command = static_cast<std::uint8_t>(RadioFunctionByte(functionCode) | LOunits[u]);
  return frame;
}

RadioCode DecodeRadioCode(std::uint8_t a, std::uint8_t c, char lastUnit) {
  RadioCode code;
  // This test comes first because 0xEE would otherwise decode as a frame of house code 0xE.
  if (a == kRadioRawAddress) {
    code.function = 't';
    code.house = 0;
    code.unit = static_cast<char>(c);
    return code;
  }
  code.house = code2house[a >> 4];
  switch (c) {
    case kRadioAllLightsOn:
      code.function = '1';
      code.unit = '0';
      return code;
    case kRadioAllUnitsOff:
      code.function = '0';
      code.unit = '0';
      return code;
    case kRadioDim:
      code.function = '4';
      code.unit = lastUnit;
      return code;
    case kRadioBright:
      code.function = '5';
      code.unit = lastUnit;
      return code;
    default:
      break;
  }
  code.function = (c & 0x20) ? '3' : '2';
  // The weights 8, 4, 2 and 1 add up to at most 15, so the index stays inside code2unit.
  int u = (a & 0x04) ? 8 : 0;
  // With 0x08 in the address byte the command's 0x40 is not a unit bit.
  if ((a & 0x08) || (c & 0x40)) u += 4;
  if (c & 0x08) u += 2;
  if (c & 0x10) u += 1;
  code.unit = code2unit[u];
  return code;
}

bool IsIllogicalRadioFrame(std::uint8_t a, std::uint8_t c) {
  return (a & 0x0B) != 0 && (c & 0x07) != 0;
}

CameraMountBytes EncodeCameraMount(std::uint8_t radioHouseCode, std::uint8_t commandCode) {
  CameraMountBytes bytes;
  bytes.command = static_cast<std::uint8_t>((commandCode & 0x0F) | 0x60);
  bytes.code = CameraMountCode(static_cast<std::uint8_t>(radioHouseCode << 4), bytes.command);
  return bytes;
}

std::uint8_t CameraMountCode(std::uint8_t houseByte, std::uint8_t commandByte) {
  constexpr int kCodeOffset = 0x2B;
  // House byte 0xF0 with command byte 0x61 gives 0x126, and the cast keeps 0x26.
  return static_cast<std::uint8_t>((houseByte & 0xF0) + commandByte - kCodeOffset);
}

}  // namespace x10
