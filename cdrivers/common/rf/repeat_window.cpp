/*
 * Turns a level byte into a window length; for example 0x9E masks to 30 and gives 499980
 * microseconds.
 */
#include "cdrivers/common/rf/repeat_window.h"

std::chrono::microseconds WindowForLevel(std::uint8_t level) {
  constexpr long kSixtieth = 16666;
  const long n = level & 0x7F;
  if (n < 60) return std::chrono::microseconds(n * kSixtieth);
  if (n < 120) return std::chrono::seconds(1) + std::chrono::microseconds((n - 60) * kSixtieth);
  return std::chrono::seconds(2);
}
