// The driver's table of the network's nodes: for each node number whether
// the controller knows it, a few flags, the device classes and the last
// level reported to the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zw {

class cNodeTable {
 public:
  static constexpr std::size_t kEntries = 256;
  static constexpr std::size_t kEntrySize = 8;

  // Entry bytes.
  static constexpr std::size_t kNodeByte = 0;
  static constexpr std::size_t kFlagsByte = 1;
  static constexpr std::size_t kLevelByte = 2;
  static constexpr std::size_t kBasicByte = 3;
  static constexpr std::size_t kGenericByte = 4;
  static constexpr std::size_t kSpecificByte = 5;

  // Flags.
  static constexpr std::uint8_t kInControllerList = 0x80;
  static constexpr std::uint8_t kListening = 0x40;
  static constexpr std::uint8_t kSecondCapability = 0x10;

  // No level has been reported yet; any real one differs from it.
  static constexpr std::uint8_t kUnknownLevel = 131;

  using Entry = std::array<std::uint8_t, kEntrySize>;

  cNodeTable() { Reset(); }
  // Empty, with the unknown level in entries 1 to 255.
  void Reset();

  enum class LevelUpdate { kNew, kSame, kRefused };
  // Stores the level of a node 1 to 232; kSame when it is the level
  // reported last.
  LevelUpdate UpdateLevel(int node, std::uint8_t level);

  // The node is in the controller's list: its number and the flag.
  void Add(std::uint8_t node);
  // A removed node: number and flags cleared (classes and level stay).
  void Remove(std::uint8_t node);
  void SetFlag(std::uint8_t node, std::uint8_t flag) { entries_[node][kFlagsByte] |= flag; }
  void SetClasses(std::uint8_t node, std::uint8_t basic, std::uint8_t generic, std::uint8_t specific);

  bool IsKnown(std::uint8_t node) const { return node != 0 && entries_[node][kNodeByte] == node; }
  // The first known node after `node`, or 0 when none is left.
  std::uint8_t NextKnownAfter(std::uint8_t node) const;

  const Entry& operator[](std::uint8_t node) const { return entries_[node]; }
  std::span<const std::uint8_t> Bytes(std::uint8_t node) const { return entries_[node]; }

 private:
  std::array<Entry, kEntries> entries_{};
};

}  // namespace zw
