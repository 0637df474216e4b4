#include "cdrivers/common/hex.h"

#include <cstdio>

namespace {

int NibbleOf(std::uint8_t character) {
  return character > '9' ? character - 55 : character & 0x0F;
}

}  // namespace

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

std::vector<std::uint8_t> HexPairsToBytes(std::span<const std::uint8_t> characters) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(characters.size() / 2);
  for (std::size_t i = 0; i + 1 < characters.size(); i += 2) {
    const int value = NibbleOf(characters[i]) * 16 + NibbleOf(characters[i + 1]);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  }
  return bytes;
}
