/*
 * Builds the reports written to the interface and converts extended codes to and from their bit
 * stream. PlinkExtendedCode pushes the fields into a BitStream, highest bit first, and cuts it
 * into bytes; DecodePlinkExtended joins the bytes of both halves, checks the start code and folds
 * 32 Manchester pairs into 32 plain bits before picking out the fields. Nothing here keeps state
 * between calls.
 */
#include "cdrivers/linkusb/plink_reports.h"

#include "cdrivers/common/x10/powerlinc_codes.h"
#include "cdrivers/common/x10/x10_codes.h"

namespace {

namespace pl = x10::powerlinc;

// The extended-code function 0111 and the function bit 1, in Manchester
// form: 01 10 10 10 10.
constexpr std::uint64_t kExtendedFunctionBits = 0b0110101010;

// Each push moves earlier bits up, so Byte(0) holds the first eight only once exactly 64 bits are
// in.
class BitStream {
 public:
  void Push(std::uint64_t bits, int count) { value_ = (value_ << count) | (bits & ((1ULL << count) - 1)); }
  std::uint8_t Byte(int index) const { return static_cast<std::uint8_t>(value_ >> (56 - 8 * index)); }

 private:
  std::uint64_t value_ = 0;
};

}  // namespace

PlinkReport PlinkStatusRequest() { return {0x20, 0x08}; }
PlinkReport PlinkReceiveThreshold() { return {0x20, 0x04, 0x1E}; }
PlinkReport PlinkStartCommand() { return {0x20, 0x71}; }

PlinkReport PlinkAddress(char houseLetter, char unitLetter) {
  return {0x00, static_cast<std::uint8_t>(houseLetter), static_cast<std::uint8_t>(unitLetter)};
}

PlinkReport PlinkCommand(char houseLetter, char functionLetter, std::uint8_t level) {
  return {0x00, static_cast<std::uint8_t>(houseLetter), static_cast<std::uint8_t>(functionLetter), level};
}

PlinkExtendedReports PlinkExtendedCode(int house, int unit, std::uint8_t data, std::uint8_t command) {
  BitStream stream;
  stream.Push(0b1110, 4);  // the X10 start code
  stream.Push(pl::units[house & 0x0F], 8);
  stream.Push(kExtendedFunctionBits, 10);
  stream.Push(pl::units[unit & 0x0F], 8);
  stream.Push(pl::hexits[data >> 4], 8);
  stream.Push(pl::hexits[data & 0x0F], 8);
  stream.Push(pl::hexits[command >> 4], 8);
  stream.Push(pl::hexits[command & 0x0F], 8);
  // 4 + 8 + 10 + 8 + 4 × 8 = 62, so two zero bits fill up the 64 that Byte needs.
  stream.Push(0, 2);
  PlinkExtendedReports reports{{0x10}, {0x10}};
  for (int i = 0; i < 7; ++i) reports.first[1 + i] = stream.Byte(i);
  reports.second[1] = stream.Byte(7);
  return reports;
}

ExtendedCode DecodePlinkExtended(const PlinkReport& first, const PlinkReport& second) {
  ExtendedCode code;
  std::uint64_t stream = 0;
  for (int i = 2; i < 8; ++i) stream = (stream << 8) | first[i];
  stream = (stream << 8) | second[2];
  stream = (stream << 8) | second[3];
  if ((stream >> 61) != 0b111) {
    code.outcome = ExtendedDecode::kNoStartCode;
    return code;
  }
  // The start code 1110 reads as two Manchester ones once its second bit
  // is cleared; the last bit of the stream is cleared the same way.
  stream &= ~(1ULL << 62);
  stream &= ~1ULL;
  std::uint32_t bits = 0;
  for (int pair = 0; pair < 32; ++pair) {
    const auto halves = static_cast<unsigned>((stream >> (62 - 2 * pair)) & 0b11);
    // The last pair carries nothing that is reported.
    if (halves != 0b10 && halves != 0b01 && pair < 31) {
      code.outcome = ExtendedDecode::kManchesterError;
      return code;
    }
    // A pair 10 is a one and 01 a zero; a last pair of 00 passes as a zero.
    bits = (bits << 1) | (halves == 0b10 ? 1u : 0u);
  }
  // Bits 24 to 21: the three ones of the function 0111 and the function bit.
  if (((bits >> 21) & 0x0F) != 0x0F) {
    code.outcome = ExtendedDecode::kPatternMissing;
    return code;
  }
  // Below the two start ones, house lies in bits 29 to 26, unit in 20 to 17, data in 16 to 9 and
  // command in 8 to 1. The casts to eight bits cut off what lies above.
  code.house = x10::rev[(bits >> 26) & 0x0F];
  code.unit = x10::rev[(bits >> 17) & 0x0F];
  code.data = static_cast<std::uint8_t>(bits >> 9);
  code.command = static_cast<std::uint8_t>(bits >> 1);
  return code;
}
