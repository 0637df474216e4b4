// Level reports to the host: the last level reported for each node, and the
// 16-byte "Z" packet that carries a change.
#pragma once

#include <array>
#include <cstdint>

#include "cdrivers/meshascii/status_line.h"

// The last level reported for each node 1 to kLastReportedNode. A node
// starts with no level at all, so its first status is always reported,
// whatever level it carries.
class cNodeLevels {
 public:
  // Stores `level` for `node` and answers whether it differs from the one
  // stored before. Nodes outside 1 to kLastReportedNode are never stored.
  bool Update(int node, int level);

 private:
  static constexpr std::int16_t kNoLevel = -1;
  std::array<std::int16_t, kLastReportedNode + 1> curvals_ = MakeEmpty();

  static constexpr std::array<std::int16_t, kLastReportedNode + 1> MakeEmpty() {
    std::array<std::int16_t, kLastReportedNode + 1> levels{};
    levels.fill(kNoLevel);
    return levels;
  }
};

// "Z", 16, "a", transaction id, "V", "x", 0x80, "0", then "D" (on) for a
// level above 0 or "E" (off), the node, a blank, the level with every level
// above 98 sent as 100, three blanks and a carriage return.
std::array<std::uint8_t, 16> BuildLevelReport(int node, int level, std::uint8_t transactionId);
