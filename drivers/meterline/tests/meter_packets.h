// The tests' own encoder of the meter's display packets, written from the
// meter's display and not from the driver's tables: each shown character is
// the set of its lit segments, and every packet carries the check byte the
// meter sends (the sum of bytes 1 to 8 plus 57, modulo 256).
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

// Annunciator bytes 2, 3 and 8 as a meter sends them in a plain reading
// (the driver does not read them; they are there to be ignored).
struct Annunciators {
  unsigned char second = 0x00;
  unsigned char third = 0x08;
  unsigned char eighth = 0x00;
};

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
  packet[7] = static_cast<char>(a.eighth);
  unsigned sum = 57;
  for (size_t i = 0; i < 8; ++i) sum += static_cast<unsigned char>(packet[i]);
  packet[8] = static_cast<char>(check >= 0 ? check : static_cast<int>(sum & 0xFF));
  return packet;
}

// A packet that shows `shown`: four display characters, each optionally
// preceded by "." for its decimal point ("01.23", " 1.5 ").
inline std::string Packet(unsigned char mode, std::string_view shown, Annunciators a = {}, int check = -1) {
  unsigned char digits[4] = {};
  size_t count = 0;
  bool point = false;
  for (char c : shown) {
    if (c == '.') {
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
