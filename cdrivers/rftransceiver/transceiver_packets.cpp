#include "cdrivers/rftransceiver/transceiver_packets.h"

#include <optional>

#include "cdrivers/common/hex.h"

namespace {

// Function digit of a lighting command byte, or nothing for a command the
// host has no function for.
std::optional<std::uint8_t> Lighting1Function(std::uint8_t command) {
  switch (command) {
    case 0: return '3';  // off
    case 1: return '2';  // on
    case 2: return '4';  // dim
    case 3: return '5';  // bright
    case 5: return '0';  // all units off
    case 6: return '1';  // all lights on
    default: return std::nullopt;
  }
}

// The remote's commands: a group command reaches every unit of the id,
// which is the host's all-units form; a level, for one unit or the group,
// is a dim to the level the report carries.
std::optional<std::uint8_t> Lighting2Function(std::uint8_t command) {
  switch (command) {
    case 0: return '3';  // off
    case 1: return '2';  // on
    case 2: return '4';  // set level
    case 3: return '0';  // group off
    case 4: return '1';  // group on
    case 5: return '4';  // set group level
    default: return std::nullopt;
  }
}

// A house or unit index as the plain number 0 to 15 the transceiver's
// lighting reports carry (unlike the digit characters of other reports),
// when it is one.
std::optional<std::uint8_t> HouseOrUnitNumber(int index) {
  if (index < 0 || index > 15) return std::nullopt;
  return static_cast<std::uint8_t>(index);
}

LightingReport Lighting(std::optional<std::uint8_t> function, int house, int unit, CodeReportFields fields) {
  LightingReport result;
  if (!function) {
    result.fault = LightingReport::Fault::kCommand;
    return result;
  }
  const auto houseNumber = HouseOrUnitNumber(house);
  const auto unitNumber = HouseOrUnitNumber(unit);
  if (!houseNumber || !unitNumber) {
    result.fault = LightingReport::Fault::kAddress;
    return result;
  }
  fields.interfaceLetter = kRadioInterface;
  fields.command = *function;
  fields.house = *houseNumber;
  fields.unit = *unitNumber;
  result.report = BuildCodeReport(fields);
  return result;
}

// The host's house of a lighting type 2 remote: the low four bits of its id.
std::uint8_t Lighting2House(const TransceiverPacket& packet) { return packet[6] & 0x0F; }

std::uint8_t HexDigit(int value) { return static_cast<std::uint8_t>(Hex2Ascii(value & 0x0F)); }

}  // namespace

LightingReport DecodeLighting1(const TransceiverPacket& packet) {
  CodeReportFields fields;
  fields.level = 1;
  fields.param1 = packet[1];
  fields.param2 = packet[7];
  return Lighting(Lighting1Function(packet[5]), packet[3] - 'A', packet[4] - 1, fields);
}

LightingReport DecodeLighting2(const TransceiverPacket& packet) {
  CodeReportFields fields;
  fields.level = packet[9];
  fields.param1 = packet[1];
  fields.param2 = packet[6];
  return Lighting(Lighting2Function(packet[8]), Lighting2House(packet), packet[7] - 1, fields);
}

RfKey DecodeSecurity1(const TransceiverPacket& packet) {
  return RfKey{HexDigit(packet[3] >> 4), HexDigit(packet[3]), packet[6]};
}
