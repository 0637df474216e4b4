/*
 * Decodes Base64 text and cuts the decoded "user:password" at its first colon. Neither function
 * calls the other, so a caller must check DecodeBase64's result before splitting it; empty input
 * decodes to an empty string, not to nothing.
 */
#include "drivers/gatewaylink/credentials.h"

namespace vera {
namespace {

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view encoded) {
  const size_t padding_at = encoded.find('=');
  std::string_view digits = encoded.substr(0, padding_at);
  if (padding_at != std::string_view::npos) {
    const std::string_view padding = encoded.substr(padding_at);
    if (padding.size() > 2 || padding.find_first_not_of('=') != std::string_view::npos) return std::nullopt;
    if ((digits.size() + padding.size()) % 4 != 0) return std::nullopt;
  }
  // A single left-over digit holds six bits, too few for a byte.
  if (digits.size() % 4 == 1) return std::nullopt;

  std::string bytes;
  bytes.reserve(digits.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : digits) {
    const int sextet = SextetOf(c);
    if (sextet < 0) return std::nullopt;
    // At most 12 bits are pending, so the mask drops only bits already written. "TWE=" yields "M",
    // then "a", and two bits stay unused.
    buffer = ((buffer << 6) | static_cast<unsigned>(sextet)) & 0xFFFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

Credentials SplitCredentials(std::string_view decoded) {
  const size_t colon = decoded.find(':');
  if (colon == std::string_view::npos) return {std::string(decoded), {}};
  return {std::string(decoded.substr(0, colon)), std::string(decoded.substr(colon + 1))};
}

}  // namespace vera
