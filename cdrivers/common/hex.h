// Hex helpers of the C drivers' debug output.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Hex characters taken in pairs, the first giving the high nibble: a
// character above "9" counts as its code minus 55 ("A" to "F" give 10 to
// 15), any other as its low four bits. An odd last character is dropped.
std::vector<std::uint8_t> HexPairsToBytes(std::span<const std::uint8_t> characters);
