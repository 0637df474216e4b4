#include "cdrivers/x10line/vosket_codes.h"

const std::array<char, 16> CPhc = {'F', 'N', 'B', 'J', 'A', 'I', 'E', 'M',
                                   'G', 'O', 'C', 'K', '@', 'H', 'D', 'L'};
const std::array<char, 16> CPuc = {'L', '\\', 'D', 'T', 'B', 'R', 'J', 'Z',
                                   'N', '^',  'F', 'V', '@', 'P', 'H', 'X'};
const std::array<char, 16> CIF2PL = {'A', 'C', 'E', 'G', 'I', 'K', 'M', 'O',
                                     'Q', 'S', 'W', 'U', 'Y', '[', ']', '_'};
const std::array<char, 16> PL2CIF = {'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
const std::array<char, 16> PChu = {'C', '4', '2', 'A', 'E', '6', '0', '8',
                                   'D', '5', '3', 'B', 'F', '7', '1', '9'};

std::optional<int> HostDigitValue(std::uint8_t digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return std::nullopt;
}
