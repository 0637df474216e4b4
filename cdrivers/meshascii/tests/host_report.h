// A node's level report as the driver sends it to the host, shared by the
// in-process and the end-to-end tests.
#pragma once

#include <cstdint>
#include <string>

namespace meshascii_test {

// `onOff` is the report's own command letter; `transaction` its byte 3.
inline std::string Report(char onOff, std::uint8_t transaction, std::uint8_t node, std::uint8_t level) {
  std::string report = std::string("Z\x10" "a", 3) + static_cast<char>(transaction) + "Vx\x80" "0" + onOff;
  report += static_cast<char>(node);
  report += ' ';
  report += static_cast<char>(level);
  return report + "   \r";
}

}  // namespace meshascii_test
