// Test data for links that must carry bytes unchanged.
#pragma once

#include <string>

namespace testsupport {

// Every byte value once, from 0 to 255 in order.
inline std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

}  // namespace testsupport
