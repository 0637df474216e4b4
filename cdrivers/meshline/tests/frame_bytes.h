// Frames written as hex text in tests, and their checksums worked out
// independently of the driver's code.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hex_text.h"

namespace zwtest {

// "01 03 00 20" -> bytes.
inline std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

// Appends the checksum to a frame given from SOF to its last data byte.
inline std::vector<std::uint8_t> WithChecksum(std::vector<std::uint8_t> frame) {
  std::uint8_t sum = 0xFF;
  for (std::size_t i = 1; i < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum ^ frame[i]);
  frame.push_back(sum);
  return frame;
}

inline std::vector<std::uint8_t> Frame(const std::string& text) { return WithChecksum(Hex(text)); }

using testsupport::AsHex;

inline std::string Bytes(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace zwtest
