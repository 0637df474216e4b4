#include "drivers/meterline/display_packet.h"

#include <array>

namespace meterline {
namespace {

struct SegmentPattern {
  unsigned char segments;
  const char* text;
};

// Bit per segment: a 0x01, f 0x02, e 0x04, (point 0x08), b 0x10, g 0x20,
// c 0x40, d 0x80.
constexpr SegmentPattern kSegmentPatterns[] = {
    {0xD7, "0"},
    {0x50, "1"},
    {0xB5, "2"},
    {0xF1, "3"},
    {0x72, "4"},
    {0xE3, "5"},
    {0xE7, "6"},
    {0x51, "7"},
    {0xF7, "8"},
    {0xF3, "9"},
    {0x27, "F"},
    {0x37, "P"},
    {0xA7, "E"},
    {0x87, "C"},
    {0x86, "L"},
    {0x76, "H"},
    // The two left segments alone are how the display shows a narrow "L".
    {0x06, "L"},
    {0x66, "h"},
    {0x24, "r"},
    {0xA6, "t"},
    {0x64, "n"},
    {0x20, "-"},
    {0x00, " "},
};

constexpr std::array<const char*, 26> kModeTexts = {
    "DC V",      "AC V",  "DC uA",  "DC mA",  "DC A",  "AC uA",    "AC mA",    "AC A",  "OHM",
    "CAP",       "HZ",    "NET HZ", "AMP HZ", "DUTY",  "NET DUTY", "AMP DUTY", "WIDTH", "NET WIDTH",
    "AMP WIDTH", "DIODE", "CONT",   "HFE",    "LOGIC", "DBM",      "EF",       "TEMP",
};

// Digit bytes from left to right, as indexes into the packet.
constexpr size_t kDigitIndexesLeftToRight[] = {6, 5, 4, 3};

constexpr size_t kModeIndex = 0;
constexpr size_t kCheckIndex = 8;
constexpr unsigned kCheckOffset = 57;

}  // namespace

std::string DigitText(unsigned char segments) {
  for (const auto& pattern : kSegmentPatterns) {
    if (pattern.segments == segments) return pattern.text;
  }
  return "?";
}

bool IsKnownMode(unsigned char mode) { return mode < kModeTexts.size(); }

std::string ModeText(unsigned char mode) { return IsKnownMode(mode) ? kModeTexts[mode] : "???"; }

std::string ValueText(std::string_view packet) {
  std::string text;
  for (size_t index : kDigitIndexesLeftToRight) {
    auto digit = static_cast<unsigned char>(packet.at(index));
    if ((digit & kDecimalPointBit) != 0) {
      text += '.';
      digit &= static_cast<unsigned char>(~kDecimalPointBit);
    }
    text += DigitText(digit);
  }
  return text;
}

unsigned char ModeOf(std::string_view packet) { return static_cast<unsigned char>(packet.at(kModeIndex)); }

unsigned char CheckByteFor(std::string_view packet) {
  unsigned sum = kCheckOffset;
  for (size_t i = 0; i < kCheckIndex; ++i) sum += static_cast<unsigned char>(packet.at(i));
  return static_cast<unsigned char>(sum & 0xFFu);
}

bool LooksLikeMeterPacket(std::string_view window) {
  if (window.size() != kDisplayPacketBytes) return false;
  return static_cast<unsigned char>(window[kCheckIndex]) == CheckByteFor(window) && IsKnownMode(ModeOf(window));
}

}  // namespace meterline
