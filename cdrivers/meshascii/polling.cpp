/*
 * Turns seconds, given as text or as a byte, into a polling period; both ways share FromSeconds,
 * where 0 switches polling off.
 */
#include "cdrivers/meshascii/polling.h"

#include <charconv>
#include <cstring>

namespace {

PollingPeriod FromSeconds(int seconds) {
  if (seconds == 0) return PollingPeriod{false, kIdleSeconds};
  return PollingPeriod{true, seconds};
}

}  // namespace

std::optional<PollingPeriod> PollingFromArgument(const char* text) {
  // A leading digit is required because from_chars would accept a minus sign.
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  const char* end = text + std::strlen(text);
  int seconds = 0;
  const auto [rest, error] = std::from_chars(text, end, seconds);
  // An overflow sets error, and trailing text as in "5s" leaves rest short of end.
  if (error != std::errc() || rest != end || seconds > kLongestPeriod) return std::nullopt;
  return FromSeconds(seconds);
}

PollingPeriod PollingFromRequest(std::uint8_t seconds) { return FromSeconds(seconds); }
