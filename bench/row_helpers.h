// What the tables of rows are built from: small byte helpers for their
// traffic and the common shape of a line driver's command line.
#pragma once

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/driver_rows.h"

namespace bench {

inline std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

// `value` in decimal, zero-padded to `width`.
inline std::string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

inline size_t Between(Rng& rng, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(rng);
}

// `count` random bytes, none of them in `banned`, each at least `lowest`.
inline std::string RandomBytes(Rng& rng, size_t count, std::string_view banned = "", int lowest = 0) {
  std::string bytes;
  std::uniform_int_distribution<int> any(lowest, 255);
  while (bytes.size() < count) {
    const char c = static_cast<char>(any(rng));
    if (banned.find(c) == std::string_view::npos) bytes += c;
  }
  return bytes;
}

// The command line of a line driver: device, host, connection id, the
// driver's own positions, then over TCP the device's address and port, and
// a filler when the driver reads them third and second from the end.
std::function<std::vector<std::string>(const std::string&, int, const DeviceEnd&)> LineCommandLine(
    std::string id, std::vector<std::string> own, bool fillerAfterPort);

}  // namespace bench
