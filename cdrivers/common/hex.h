// Hex helpers of the C drivers' debug output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// "0" to "9" for 0 to 9; otherwise the value plus 0x37 ("A" to "F" for 10 to
// 15).
char Hex2Ascii(int value);

// The text of a hex dump: each byte as two upper-case digits and a blank,
// an at sign, then the stamp: the millisecond within the current second,
// followed by ", " and debugVal when `withDebugVal` is set; the stamp is cut
// to 8 characters.
std::string HexDumpText(std::span<const std::uint8_t> bytes, int milliseconds, int debugValue,
                        bool withDebugVal);

// Hex characters taken in pairs, the first giving the high nibble, in
// either case ("a" and "A" give 10). An odd last hex digit is dropped.
// Nothing when any character, the odd last one included, is not a hex
// digit: no byte of it is a guess.
std::optional<std::vector<std::uint8_t>> HexPairsToBytes(std::span<const std::uint8_t> characters);

// The host's hex text as bytes, or nothing, with a level-4 line saying
// that the packet is refused and nothing is written.
std::optional<std::vector<std::uint8_t>> HostHexToBytes(std::span<const std::uint8_t> characters);
