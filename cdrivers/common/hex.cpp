#include "cdrivers/common/hex.h"

#include <cstdio>

char Hex2Ascii(int value) {
  if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
  return static_cast<char>(value + 0x37);
}

std::string HexDumpText(std::span<const std::uint8_t> bytes, int milliseconds, int debugValue,
                        bool withDebugVal) {
  std::string text;
  text.reserve(bytes.size() * 3 + 10);
  for (const std::uint8_t byte : bytes) {
    text += Hex2Ascii(byte >> 4);
    text += Hex2Ascii(byte & 0x0F);
    text += ' ';
  }
  text += '@';
  char stamp[32];
  if (withDebugVal) {
    std::snprintf(stamp, sizeof stamp, "%d, %d", milliseconds, debugValue);
  } else {
    std::snprintf(stamp, sizeof stamp, "%d", milliseconds);
  }
  text += std::string(stamp).substr(0, 8);
  return text;
}
