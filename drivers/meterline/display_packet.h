// The meter's 9-byte display packet, without any I/O.
//
// Byte 1 (index 0) is the measuring mode; bytes 4 to 7 are the four
// seven-segment digits, rightmost first; byte 9 is a check byte (the sum of
// bytes 1 to 8 plus 57, modulo 256). Bytes 2 and 3 light the multiplier
// (kilo, mega, milli, micro, nano) and the measured quantity (Hz, ohm,
// farad, amp, volt, dBm, seconds, duty, hFE); bit 3 of byte 8 is the minus
// sign, and bit 3 of the leftmost digit byte (byte 7) is the MAX
// annunciator, since no point stands before the leftmost digit.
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

// The value text of a whole packet: "-" when the minus sign is lit, then
// the digits left to right, each preceded by "." when its point bit is set
// ("-01.23"). The MAX annunciator is no point and does not show.
std::string ValueText(std::string_view packet);

// The mode byte of a whole packet.
unsigned char ModeOf(std::string_view packet);

// The letter of the lit multiplier ('n', 'u', 'm', 'k' or 'M'); '\0' when
// none is lit and '?' when several are (a packet that does not check).
char MultiplierOf(std::string_view packet);

// The unit-of-measure text of a whole packet: the mode's text with the lit
// multiplier. The letter stands before the unit the text names ("DC mV",
// "kOHM", "NET kHZ"); a mode that names no unit gets a blank, the letter and
// the lit quantity's unit ("CAP nF", "WIDTH ms"); the modes that name their
// multiplier themselves ("DC uA", "AC mA") keep their text.
std::string UnitText(std::string_view packet);

// Whether at most one multiplier and at most one measured quantity are lit,
// as on any display the meter shows.
bool AnnunciatorsAgree(std::string_view packet);

// The check byte the meter sends for the first eight bytes of `packet`.
unsigned char CheckByteFor(std::string_view packet);

// Whether a 9-byte window is a packet as the meter sends it: its check byte
// matches, its mode byte names a mode and its annunciators agree.
bool LooksLikeMeterPacket(std::string_view window);

}  // namespace meterline
