/*
 * Turns bytes into dump text and hex text back into bytes. The reading side accepts nothing but
 * hex digits, and HostHexToBytes adds the log line when HexPairsToBytes refuses its input. Empty
 * input to the reading side gives an empty result, not a refusal.
 */
#include "cdrivers/common/hex.h"

#include <cstdio>

#include "cdrivers/common/logging.h"

namespace {

std::optional<int> NibbleOf(std::uint8_t character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return std::nullopt;
}

}  // namespace

char Hex2Ascii(int value) {
  if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
  // 0x37 is 'A' minus 10, so 10 gives 0x41, 'A'.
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
  // With 123 and 4567 the stamp "123, 4567" is cut to "123, 456".
  text += std::string(stamp).substr(0, 8);
  return text;
}

std::optional<std::vector<std::uint8_t>> HexPairsToBytes(std::span<const std::uint8_t> characters) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(characters.size() / 2);
  // Testing i + 1 keeps the pair inside the span and, unlike size() - 1, cannot wrap round when
  // the span is empty.
  for (std::size_t i = 0; i + 1 < characters.size(); i += 2) {
    const std::optional<int> high = NibbleOf(characters[i]);
    const std::optional<int> low = NibbleOf(characters[i + 1]);
    if (!high || !low) return std::nullopt;
    // '3' and 'f' give 3 << 4 | 15, which is 0x3F.
    bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
  }
  // An odd last character is dropped, but only once it is seen to be a
  // digit: anything else refuses the whole text like a bad pair would.
  if (characters.size() % 2 == 1 && !NibbleOf(characters.back())) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> HostHexToBytes(std::span<const std::uint8_t> characters) {
  std::optional<std::vector<std::uint8_t>> bytes = HexPairsToBytes(characters);
  if (!bytes) {
    std::string shown;
    // Bytes outside printable ASCII become dots, so they cannot put control characters into the
    // log.
    for (const std::uint8_t c : characters) shown += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    LogMessage("Data from the host is not hex (" + shown + "); the packet is refused, nothing is written",
               kLogError);
  }
  return bytes;
}
