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

// Segment bits of a digit byte, by the usual segment names.
inline unsigned char SegmentBits(std::string_view lit) {
  unsigned char bits = 0;
  for (char segment : lit) {
    switch (segment) {
      case 'a': bits |= 0x01; break;
      case 'f': bits |= 0x02; break;
      case 'e': bits |= 0x04; break;
      case 'b': bits |= 0x10; break;
      case 'g': bits |= 0x20; break;
      case 'c': bits |= 0x40; break;
      case 'd': bits |= 0x80; break;
      default: throw std::invalid_argument("no segment " + std::string(1, segment));
    }
  }
  return bits;
}

inline constexpr unsigned char kPoint = 0x08;

// The digit byte that shows `shown` (the full-height "L").
inline unsigned char DigitByte(char shown) {
  switch (shown) {
    case '0': return SegmentBits("abcdef");
    case '1': return SegmentBits("bc");
    case '2': return SegmentBits("abdeg");
    case '3': return SegmentBits("abcdg");
    case '4': return SegmentBits("bcfg");
    case '5': return SegmentBits("acdfg");
    case '6': return SegmentBits("acdefg");
    case '7': return SegmentBits("abc");
    case '8': return SegmentBits("abcdefg");
    case '9': return SegmentBits("abcdfg");
    case 'F': return SegmentBits("aefg");
    case 'P': return SegmentBits("abefg");
    case 'E': return SegmentBits("adefg");
    case 'C': return SegmentBits("adef");
    case 'L': return SegmentBits("def");
    case 'H': return SegmentBits("bcefg");
    case 'h': return SegmentBits("cefg");
    case 'r': return SegmentBits("eg");
    case 't': return SegmentBits("defg");
    case 'n': return SegmentBits("ceg");
    case '-': return SegmentBits("g");
    case ' ': return 0;
    default: throw std::invalid_argument("the display cannot show " + std::string(1, shown));
  }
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
