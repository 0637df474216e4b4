// The meter's 9-byte display packet, without any I/O.
//
// Byte 1 (index 0) is the measuring mode; bytes 4 to 7 are the four
// seven-segment digits, rightmost first; byte 9 is a check byte (the sum of
// bytes 1 to 8 plus 57, modulo 256). Bytes 2, 3 and 8 carry annunciators
// that the driver does not read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace meterline {

inline constexpr size_t kDisplayPacketBytes = 9;

// The digit byte's decimal point: set, a "." stands before that digit.
inline constexpr unsigned char kDecimalPointBit = 0x08;

// Text of one digit byte with its point bit cleared: "0".."9", a letter,
// "-", one blank for a dark digit, or "?" for a pattern the display does
// not show.
std::string DigitText(unsigned char segments);

// Unit-of-measure text of a mode byte; "???" for a mode the meter has not.
std::string ModeText(unsigned char mode);

// Whether the mode byte names one of the meter's modes.
bool IsKnownMode(unsigned char mode);

// The value text of a whole packet: the digits left to right, each preceded
// by "." when its point bit is set ("01.23").
std::string ValueText(std::string_view packet);

// The mode byte of a whole packet.
unsigned char ModeOf(std::string_view packet);

// The check byte the meter sends for the first eight bytes of `packet`.
unsigned char CheckByteFor(std::string_view packet);

// Whether a 9-byte window is a packet as the meter sends it: its check byte
// matches and its mode byte names a mode.
bool LooksLikeMeterPacket(std::string_view window);

}  // namespace meterline
