// Bytes written as hex pairs, for frames in test tables: "51 40 61" -> "\x51\x40\x61".
#pragma once

#include <sstream>
#include <string>

namespace detectorlink_test {

inline std::string Bytes(const std::string& hex) {
  std::istringstream in(hex);
  std::string bytes;
  std::string pair;
  while (in >> pair) bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
  return bytes;
}

// A frame of `type` around `payload` (hex), with the length byte the payload's.
inline std::string Frame(const std::string& type, const std::string& payload_hex) {
  const std::string payload = Bytes(payload_hex);
  return Bytes("51 40 " + type + " 00") + static_cast<char>(payload.size()) + payload + "\x5C";
}

}  // namespace detectorlink_test
