// Bytes written as text for test expectations and failure messages: each
// byte as two upper-case hex digits, separated by blanks ("01 03 00 20");
// and hex digits read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace testsupport {

inline std::string AsHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  char pair[4];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", byte);
    text += pair;
  }
  return text;
}

inline std::string AsHex(const std::string& bytes) {
  return AsHex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The value of one hex digit of either case; -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace testsupport
