/*
 * Decides whether a node's level is news and builds the packet that tells the host. Update comes
 * first: its answer says whether the level differs from the stored one.
 */
#include "cdrivers/meshascii/level_report.h"

namespace {

// Dimmers report 99 for fully on; the host's scale ends at 100.
constexpr int kHighestDimLevel = 98;
constexpr std::uint8_t kFullLevel = 100;

}  // namespace

bool cNodeLevels::Update(int node, int level) {
  // Checked before the array is indexed; slot 0 is left unused.
  if (node < 1 || node > kLastReportedNode) return false;
  auto& stored = curvals_[static_cast<std::size_t>(node)];
  if (stored == level) return false;
  stored = static_cast<std::int16_t>(level);
  return true;
}

// Level 99 gives D and 100, level 98 gives D and 98, level 0 gives E and 0.
std::array<std::uint8_t, 16> BuildLevelReport(int node, int level, std::uint8_t transactionId) {
  return {
      'Z',
      16,
      'a',
      transactionId,
      'V',
      'x',
      0x80,
      '0',
      static_cast<std::uint8_t>(level > 0 ? 'D' : 'E'),
      static_cast<std::uint8_t>(node),
      ' ',
      level > kHighestDimLevel ? kFullLevel : static_cast<std::uint8_t>(level),
      ' ',
      ' ',
      ' ',
      '\r',
  };
}
