// The tests' own encoder of the meter's display packets, written from the
// meter's display and not from the driver's tables: each shown character is
// the set of its lit segments, each annunciator its bit, and every packet
// carries the check byte the meter sends (the sum of bytes 1 to 8 plus 57,
// modulo 256).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace metertest {

// Bit of each segment in a digit byte, by the usual segment names.
struct SegmentBit {
  char name;
  unsigned char bit;
};
inline constexpr SegmentBit kSegmentBits[] = {{'a', 0x01}, {'f', 0x02}, {'e', 0x04}, {'b', 0x10},
                                              {'g', 0x20}, {'c', 0x40}, {'d', 0x80}};

inline unsigned char SegmentBits(std::string_view lit) {
  unsigned char bits = 0;
  for (char segment : lit) {
    bool known = false;
    for (const auto& s : kSegmentBits) {
      if (s.name != segment) continue;
      bits |= s.bit;
      known = true;
    }
    if (!known) throw std::invalid_argument("no segment " + std::string(1, segment));
  }
  return bits;
}

inline constexpr unsigned char kPoint = 0x08;

// The segments the display lights for each character it shows (the
// full-height "L").
struct ShownCharacter {
  char shown;
  const char* lit;
};
inline constexpr ShownCharacter kShownCharacters[] = {
    {'0', "abcdef"}, {'1', "bc"},   {'2', "abdeg"},   {'3', "abcdg"},  {'4', "bcfg"}, {'5', "acdfg"},
    {'6', "acdefg"}, {'7', "abc"},  {'8', "abcdefg"}, {'9', "abcdfg"}, {'F', "aefg"}, {'P', "abefg"},
    {'E', "adefg"},  {'C', "adef"}, {'L', "def"},     {'H', "bcefg"},  {'h', "cefg"}, {'r', "eg"},
    {'t', "defg"},   {'n', "ceg"},  {'-', "g"},       {' ', ""},
};

inline unsigned char DigitByte(char shown) {
  for (const auto& c : kShownCharacters) {
    if (c.shown == shown) return SegmentBits(c.lit);
  }
  throw std::invalid_argument("the display cannot show " + std::string(1, shown));
}

// Annunciator bytes 2, 3 and 8, and the MAX annunciator that shares the
// leftmost digit byte. A plain reading lights none of them.
struct Annunciators {
  unsigned char second = 0x00;
  unsigned char third = 0x00;
  unsigned char eighth = 0x00;
  bool max = false;
};

// Where the display lights each annunciator, by the name it prints.
struct AnnunciatorBit {
  std::string_view name;
  unsigned char Annunciators::*byte;
  unsigned char bit;
};
inline constexpr AnnunciatorBit kAnnunciatorBits[] = {
    // multipliers
    {"k", &Annunciators::second, 0x20},
    {"M", &Annunciators::second, 0x10},
    {"m", &Annunciators::second, 0x01},
    {"u", &Annunciators::third, 0x80},
    {"n", &Annunciators::third, 0x40},
    // measured quantities
    {"Hz", &Annunciators::second, 0x80},
    {"Ohm", &Annunciators::second, 0x40},
    {"F", &Annunciators::second, 0x08},
    {"A", &Annunciators::second, 0x04},
    {"V", &Annunciators::second, 0x02},
    {"dBm", &Annunciators::third, 0x20},
    {"s", &Annunciators::third, 0x10},
    {"duty", &Annunciators::third, 0x08},
    {"hFE", &Annunciators::third, 0x04},
    // the minus sign
    {"-", &Annunciators::eighth, 0x08},
};

// The annunciators named in `names`, separated by blanks ("k Ohm", "- V",
// "MAX V").
inline Annunciators Lit(std::string_view names) {
  Annunciators a;
  while (!names.empty()) {
    const size_t blank = names.find(' ');
    const std::string_view name = names.substr(0, blank);
    names = blank == std::string_view::npos ? std::string_view() : names.substr(blank + 1);
    if (name.empty()) continue;
    if (name == "MAX") {
      a.max = true;
      continue;
    }
    bool known = false;
    for (const auto& b : kAnnunciatorBits) {
      if (b.name != name) continue;
      a.*b.byte |= b.bit;
      known = true;
    }
    if (!known) throw std::invalid_argument("no annunciator " + std::string(name));
  }
  return a;
}

// A packet from the four digit bytes, left to right. `check` replaces the
// meter's check byte when given (a clone, or a corrupted packet).
inline std::string PacketOfBytes(unsigned char mode, std::initializer_list<unsigned char> left_to_right,
                                 Annunciators a = {}, int check = -1) {
  if (left_to_right.size() != 4) throw std::invalid_argument("four digits");
  std::string packet(9, '\0');
  packet[0] = static_cast<char>(mode);
  packet[1] = static_cast<char>(a.second);
  packet[2] = static_cast<char>(a.third);
  size_t index = 6;  // the leftmost digit is byte 7
  for (unsigned char digit : left_to_right) packet[index--] = static_cast<char>(digit);
  if (a.max) packet[6] = static_cast<char>(packet[6] | kPoint);
  packet[7] = static_cast<char>(a.eighth);
  unsigned sum = 57;
  for (size_t i = 0; i < 8; ++i) sum += static_cast<unsigned char>(packet[i]);
  packet[8] = static_cast<char>(check >= 0 ? check : static_cast<int>(sum & 0xFF));
  return packet;
}

// A packet that shows `shown`: four display characters, the second to the
// fourth optionally preceded by "." for its decimal point ("01.23", " 1.5 ").
// No point stands before the leftmost digit: its bit is the MAX annunciator.
inline std::string Packet(unsigned char mode, std::string_view shown, Annunciators a = {}, int check = -1) {
  unsigned char digits[4] = {};
  size_t count = 0;
  bool point = false;
  for (char c : shown) {
    if (c == '.') {
      if (count == 0) throw std::invalid_argument("no point before the leftmost digit");
      point = true;
      continue;
    }
    if (count == 4) throw std::invalid_argument("more than four digits");
    digits[count++] = static_cast<unsigned char>(DigitByte(c) | (point ? kPoint : 0));
    point = false;
  }
  if (count != 4 || point) throw std::invalid_argument("four digits, points before digits");
  return PacketOfBytes(mode, {digits[0], digits[1], digits[2], digits[3]}, a, check);
}

// The same reading as a meter whose ninth byte is no check byte.
inline std::string ClonePacket(unsigned char mode, std::string_view shown) {
  const std::string genuine = Packet(mode, shown);
  // Whatever such a meter sends there, it is not the check byte.
  return Packet(mode, shown, {}, static_cast<unsigned char>(genuine[8] ^ 0x5A));
}

}  // namespace metertest
