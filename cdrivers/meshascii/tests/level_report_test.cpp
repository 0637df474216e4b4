/*
 * Checks the 16-byte level report and the table that lets a node's level through only when it
 * changed.
 */
#include "cdrivers/meshascii/level_report.h"

#include <gtest/gtest.h>

#include <string>

#include "cdrivers/common/tests/packet_bytes.h"

namespace {

TEST(ViziaLevelReportTest, OnAboveZeroAndFullScaleAbove98) {
  struct Case {
    int node;
    int level;
    std::uint8_t transaction;
    std::string report;
  };
  // The length 16 keeps the zero bytes in the strings, and "\x10" stands apart from "a" because
  // the escape would otherwise swallow that letter. Level 98 stays 98 ('b'), 99 and 255 become 100
  // ('d').
  const Case cases[] = {
      {7, 255, 0, std::string("Z\x10" "a\x00" "Vx\x80" "0D\x07" " d   \r", 16)},
      {7, 0, 1, std::string("Z\x10" "a\x01" "Vx\x80" "0E\x07" " \x00" "   \r", 16)},
      {128, 98, 255, std::string("Z\x10" "a\xFF" "Vx\x80" "0D\x80" " b   \r", 16)},
      {1, 99, 9, std::string("Z\x10" "a\x09" "Vx\x80" "0D\x01" " d   \r", 16)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsText(BuildLevelReport(c.node, c.level, c.transaction)), c.report)
        << "node " << c.node << " level " << c.level;
  }
}

TEST(ViziaNodeLevelsTest, OnlyChangesAreReported) {
  cNodeLevels levels;
  // The first status of a node always counts, whatever its level.
  EXPECT_TRUE(levels.Update(7, 131));
  EXPECT_FALSE(levels.Update(7, 131));
  EXPECT_TRUE(levels.Update(7, 0));
  EXPECT_TRUE(levels.Update(8, 0));
  EXPECT_FALSE(levels.Update(8, 0));
  EXPECT_TRUE(levels.Update(128, 255));
  EXPECT_FALSE(levels.Update(128, 255));
}

TEST(ViziaNodeLevelsTest, NodesOutsideTheTableAreNeverStored) {
  cNodeLevels levels;
  // A first status normally counts as a change, so false here means the node itself was refused.
  for (const int node : {-1, 0, 129, 1000}) EXPECT_FALSE(levels.Update(node, 5)) << node;
}

}  // namespace
