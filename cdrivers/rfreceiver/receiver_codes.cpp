/*
 * Turns the bytes of a classified frame into the key that the repeat filter compares and the host
 * report carries. The functions keep no state, and the decoders do not test the check bytes again,
 * so ClassifyFrame has to come first.
 */
#include "cdrivers/rfreceiver/receiver_codes.h"

#include "cdrivers/common/hex.h"
#include "cdrivers/common/x10/x10_codes.h"
#include "cdrivers/common/x10/x10_radio.h"

namespace {

std::uint8_t HexDigit(int value) { return static_cast<std::uint8_t>(Hex2Ascii(value & 0x0F)); }

}  // namespace

std::optional<RfKey> DecodeX10Frame(std::uint8_t a, std::uint8_t c, std::uint8_t lastUnit) {
  // Tested before the bit check: 0xEE has 0x02 set, so a raw command byte with one of its low
  // three bits set would otherwise be refused.
  if (a == x10::kRadioRawAddress) return RfKey{c, '0', 't'};
  // This receiver's remotes use 0x08 of the address byte as a unit bit, so
  // only its two lowest bits make a frame illogical.
  if ((a & 0x03) != 0 && (c & 0x07) != 0) return std::nullopt;
  const x10::RadioCode code = x10::DecodeRadioCode(a, c, static_cast<char>(lastUnit));
  return RfKey{static_cast<std::uint8_t>(code.house), static_cast<std::uint8_t>(code.unit),
               static_cast<std::uint8_t>(code.function)};
}

RfKey DecodeSecurityFrame(std::uint8_t a, std::uint8_t c) { return RfKey{HexDigit(a >> 4), HexDigit(a), c}; }

SensorReading DecodeSensorFrame(const RadioFrame& frame) {
  SensorReading reading;
  reading.key = RfKey{HexDigit(frame[0] >> 4), HexDigit(frame[0]), 'A'};
  // b2 gives the upper eight bits: 0x12 and 0xE0 make 0x90 | 7 = 0x097, which the report spells
  // "097".
  reading.value = static_cast<std::uint16_t>((frame[2] << 3) | (frame[3] >> 5));
  return reading;
}

SensorReport BuildSensorReport(const SensorReading& reading) {
  return SensorReport{'M', static_cast<std::uint8_t>(kSensorReportSize), 'a', '0', 'R', 'A', 0x88, '0',
                      reading.key.command, reading.key.house, reading.key.unit, '0', '0',
                      HexDigit(reading.value >> 8), HexDigit(reading.value >> 4), HexDigit(reading.value),
                      '\r'};
}

RfKey DecodeKaKuFrame(const RadioFrame& frame) {
  const std::uint8_t command = (frame[3] & 0x10) != 0 ? '2' : '3';
  // The mask keeps the table index within 0 to 15.
  return RfKey{'1', static_cast<std::uint8_t>(x10::code2unit[frame[3] & 0x0F]), command};
}
