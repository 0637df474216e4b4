/*
 * Builds the tables that turn a host digit's value into the interface's character, and checks
 * digits before they index them.
 */
#include "cdrivers/x10line/vosket_codes.h"

namespace {

constexpr char kCharacterBase = 0x40;

constexpr std::array<char, 16> HouseCharacters() {
  std::array<char, 16> characters{};
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // House A has X10 code 6, so entry 0 is 0x46, "F".
    characters[i] = static_cast<char>(kCharacterBase + x10::kPowerlineCode[i]);
  }
  return characters;
}

constexpr std::array<char, 16> UnitCharacters() {
  std::array<char, 16> characters{};
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // Unit 1 also has code 6: 0x40 + 12 gives 0x4C, "L".
    characters[i] = static_cast<char>(kCharacterBase + 2 * x10::kPowerlineCode[i]);
  }
  return characters;
}

}  // namespace

const std::array<char, 16> CPhc = HouseCharacters();
const std::array<char, 16> CPuc = UnitCharacters();
const std::array<char, 16> CIF2PL = {'A', 'C', 'E', 'G', 'I', 'K', 'M', 'O',
                                     'Q', 'S', 'W', 'U', 'Y', '[', ']', '_'};

std::optional<int> HostDigitValue(std::uint8_t digit) {
  const int value = x10::HostDigitValue(static_cast<char>(digit));
  // Negative marks a bad digit; it becomes an empty result, never an index.
  if (value < 0) return std::nullopt;
  return value;
}
