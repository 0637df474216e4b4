/*
 * Holds one entry per node number, indexed by that number; a node is known while its entry's
 * number byte equals its index.
 */
#include "cdrivers/meshline/node_table.h"

#include "cdrivers/meshline/zw_frame.h"

namespace zw {

void cNodeTable::Reset() {
  for (Entry& entry : entries_) entry.fill(0);
  for (std::size_t node = 1; node < kEntries; ++node) entries_[node][kLevelByte] = kUnknownLevel;
}

cNodeTable::LevelUpdate cNodeTable::UpdateLevel(int node, std::uint8_t level) {
  // Has to come before the cast, which would turn a negative number into a huge index.
  if (!IsNodeNumber(node)) return LevelUpdate::kRefused;
  std::uint8_t& stored = entries_[static_cast<std::size_t>(node)][kLevelByte];
  if (stored == level) return LevelUpdate::kSame;
  stored = level;
  return LevelUpdate::kNew;
}

void cNodeTable::Add(std::uint8_t node) {
  entries_[node][kNodeByte] = node;
  // Or-ed in, so flags set earlier through SetFlag survive.
  entries_[node][kFlagsByte] |= kInControllerList;
}

void cNodeTable::Remove(std::uint8_t node) {
  entries_[node][kNodeByte] = 0;
  entries_[node][kFlagsByte] = 0;
}

void cNodeTable::SetClasses(std::uint8_t node, std::uint8_t basic, std::uint8_t generic, std::uint8_t specific) {
  entries_[node][kBasicByte] = basic;
  entries_[node][kGenericByte] = generic;
  entries_[node][kSpecificByte] = specific;
}

std::uint8_t cNodeTable::NextKnownAfter(std::uint8_t node) const {
  // Wider than a byte so that it can reach 256 and end the loop; for node 255 it starts there.
  for (std::size_t next = static_cast<std::size_t>(node) + 1; next < kEntries; ++next) {
    if (entries_[next][kNodeByte] == next) return static_cast<std::uint8_t>(next);
  }
  return 0;
}

}  // namespace zw
