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

// Where a lit multiplier goes in a mode's text.
enum class MultiplierPlace {
  BeforeUnit,  // the letter goes in at `at`, before the unit the text names
  AfterText,   // a blank, the letter and the lit quantity's unit follow
  Named,       // the text names the multiplier already and stays as it is
};

struct ModeRow {
  const char* text;
  MultiplierPlace place;
  size_t at = 0;
};

constexpr std::array<ModeRow, 26> kModes = {{
    {"DC V", MultiplierPlace::BeforeUnit, 3},
    {"AC V", MultiplierPlace::BeforeUnit, 3},
    {"DC uA", MultiplierPlace::Named},
    {"DC mA", MultiplierPlace::Named},
    {"DC A", MultiplierPlace::BeforeUnit, 3},
    {"AC uA", MultiplierPlace::Named},
    {"AC mA", MultiplierPlace::Named},
    {"AC A", MultiplierPlace::BeforeUnit, 3},
    {"OHM", MultiplierPlace::BeforeUnit, 0},
    {"CAP", MultiplierPlace::AfterText},
    {"HZ", MultiplierPlace::BeforeUnit, 0},
    {"NET HZ", MultiplierPlace::BeforeUnit, 4},
    {"AMP HZ", MultiplierPlace::BeforeUnit, 4},
    {"DUTY", MultiplierPlace::AfterText},
    {"NET DUTY", MultiplierPlace::AfterText},
    {"AMP DUTY", MultiplierPlace::AfterText},
    {"WIDTH", MultiplierPlace::AfterText},
    {"NET WIDTH", MultiplierPlace::AfterText},
    {"AMP WIDTH", MultiplierPlace::AfterText},
    {"DIODE", MultiplierPlace::AfterText},
    {"CONT", MultiplierPlace::AfterText},
    {"HFE", MultiplierPlace::AfterText},
    {"LOGIC", MultiplierPlace::AfterText},
    {"DBM", MultiplierPlace::AfterText},
    {"EF", MultiplierPlace::AfterText},
    {"TEMP", MultiplierPlace::AfterText},
}};

// One annunciator: a bit of one packet byte.
struct Annunciator {
  size_t index;
  unsigned char bit;
  const char* text;  // the multiplier's letter, or the quantity's unit
};

constexpr Annunciator kMultipliers[] = {
    {1, 0x20, "k"}, {1, 0x10, "M"}, {1, 0x01, "m"}, {2, 0x80, "u"}, {2, 0x40, "n"},
};

constexpr Annunciator kQuantities[] = {
    {1, 0x80, "HZ"},  {1, 0x40, "OHM"}, {1, 0x08, "F"}, {1, 0x04, "A"},   {1, 0x02, "V"},
    {2, 0x20, "DBM"}, {2, 0x10, "s"},   {2, 0x08, "%"}, {2, 0x04, "HFE"},
};

constexpr Annunciator kMinus = {7, 0x08, "-"};

bool IsLit(std::string_view packet, const Annunciator& a) {
  return (static_cast<unsigned char>(packet.at(a.index)) & a.bit) != 0;
}

// The lit annunciators of a group: how many, and the text of the first.
struct LitCount {
  size_t count = 0;
  const char* first = "";
};

template <size_t N>
LitCount CountLit(std::string_view packet, const Annunciator (&group)[N]) {
  LitCount lit;
  for (const auto& a : group) {
    if (!IsLit(packet, a)) continue;
    if (lit.count++ == 0) lit.first = a.text;
  }
  return lit;
}

// Digit bytes from left to right, as indexes into the packet.
constexpr size_t kDigitIndexesLeftToRight[] = {6, 5, 4, 3};
// The leftmost digit's point bit is the MAX annunciator.
constexpr size_t kMaxIndex = 6;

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

bool IsKnownMode(unsigned char mode) { return mode < kModes.size(); }

std::string ModeText(unsigned char mode) { return IsKnownMode(mode) ? kModes[mode].text : "???"; }

std::string ValueText(std::string_view packet) {
  std::string text = IsLit(packet, kMinus) ? "-" : "";
  for (size_t index : kDigitIndexesLeftToRight) {
    auto digit = static_cast<unsigned char>(packet.at(index));
    if (index == kMaxIndex) {
      digit &= static_cast<unsigned char>(~kDecimalPointBit);
    } else if ((digit & kDecimalPointBit) != 0) {
      text += '.';
      digit &= static_cast<unsigned char>(~kDecimalPointBit);
    }
    text += DigitText(digit);
  }
  return text;
}

unsigned char ModeOf(std::string_view packet) { return static_cast<unsigned char>(packet.at(kModeIndex)); }

char MultiplierOf(std::string_view packet) {
  const LitCount lit = CountLit(packet, kMultipliers);
  if (lit.count == 0) return '\0';
  return lit.count == 1 ? lit.first[0] : '?';
}

std::string UnitText(std::string_view packet) {
  const unsigned char mode = ModeOf(packet);
  const char multiplier = MultiplierOf(packet);
  if (!IsKnownMode(mode) || multiplier == '\0') return ModeText(mode);
  const ModeRow& row = kModes[mode];
  std::string text = row.text;
  switch (row.place) {
    case MultiplierPlace::BeforeUnit:
      text.insert(row.at, 1, multiplier);
      break;
    case MultiplierPlace::AfterText:
      text += ' ';
      text += multiplier;
      text += CountLit(packet, kQuantities).first;
      break;
    case MultiplierPlace::Named:
      break;
  }
  return text;
}

bool AnnunciatorsAgree(std::string_view packet) {
  return CountLit(packet, kMultipliers).count <= 1 && CountLit(packet, kQuantities).count <= 1;
}

unsigned char CheckByteFor(std::string_view packet) {
  unsigned sum = kCheckOffset;
  for (size_t i = 0; i < kCheckIndex; ++i) sum += static_cast<unsigned char>(packet.at(i));
  return static_cast<unsigned char>(sum & 0xFFu);
}

bool LooksLikeMeterPacket(std::string_view window) {
  if (window.size() != kDisplayPacketBytes) return false;
  return static_cast<unsigned char>(window[kCheckIndex]) == CheckByteFor(window) && IsKnownMode(ModeOf(window)) &&
         AnnunciatorsAgree(window);
}

}  // namespace meterline
