// The node table and the held host packet.
#include "cdrivers/meshline/node_table.h"

#include <gtest/gtest.h>

#include "cdrivers/meshline/held_packet.h"
#include "cdrivers/meshline/tests/node_commands.h"

namespace {

using namespace zw;
using Update = cNodeTable::LevelUpdate;

// One table serves the whole list, so the order of the steps matters: node 5 takes 99 as new, then
// as a repeat, and 0 is new again because 99 came before it. The last rows pin the range, with 232
// accepted and 233 and 0 refused.
TEST(NodeTableTest, LevelUpdates) {
  cNodeTable table;
  struct Step {
    int node;
    std::uint8_t level;
    Update result;
  };
  const Step steps[] = {
      {5, 99, Update::kNew},   {5, 99, Update::kSame},     {5, 0, Update::kNew},
      {232, 131, Update::kSame},  // nothing reported yet looks like 131
      {232, 1, Update::kNew},  {233, 1, Update::kRefused}, {0, 1, Update::kRefused},
  };
  for (const Step& s : steps) EXPECT_EQ(table.UpdateLevel(s.node, s.level), s.result) << s.node;
}

TEST(NodeTableTest, KnownNodesAreWalkedInOrder) {
  cNodeTable table;
  table.Add(1);
  table.Add(3);
  table.Add(232);
  // The walk starts from 0 and also ends with 0, which works because 0 is no valid node number.
  EXPECT_EQ(table.NextKnownAfter(0), 1);
  EXPECT_EQ(table.NextKnownAfter(1), 3);
  EXPECT_EQ(table.NextKnownAfter(3), 232);
  EXPECT_EQ(table.NextKnownAfter(232), 0);
  table.Remove(3);
  EXPECT_EQ(table.NextKnownAfter(1), 232);
  EXPECT_EQ(table[3][cNodeTable::kFlagsByte], 0);
  EXPECT_EQ(table[1][cNodeTable::kFlagsByte], cNodeTable::kInControllerList);
}

TEST(HeldPacketTest, AnsweredOnceWithOutcomeAndNode) {
  cHeldPacket held;
  const auto now = cHeldPacket::Clock::now();
  EXPECT_TRUE(held.Respond(1, 0).packet.empty());  // nothing held yet
  held.Hold(zwtest::NodeCommand('2', 5), 0x21, now);
  EXPECT_TRUE(held.Waiting());
  // Age counts whole seconds and drops the rest, so 4999 ms is still 4 and a five-second limit is
  // not reached early.
  EXPECT_EQ(held.AgeSeconds(now + std::chrono::milliseconds(4999)), 4);

  const auto answer = held.Respond(0x21, 0);
  EXPECT_TRUE(answer.idMatched);
  ASSERT_EQ(answer.packet.size(), 16u);
  EXPECT_EQ(answer.packet[7], 0);
  EXPECT_EQ(answer.packet[9], 5);
  EXPECT_FALSE(held.Waiting());
  // A later callback or time-out does not answer the same command twice.
  EXPECT_TRUE(held.Respond(0x21, 6).packet.empty());
}

TEST(HeldPacketTest, LetGoPacketIsStillAnsweredByAFailure) {
  cHeldPacket held;
  held.Hold(zwtest::NodeCommand('2', 9), 7, cHeldPacket::Clock::now());
  held.LetGo();
  EXPECT_FALSE(held.Waiting());
  // The id 8 differs from the held 7, yet outcome 6 still draws the answer out; idMatched is how
  // the caller learns that the id was not the held one.
  const auto answer = held.Respond(8, 6);
  EXPECT_FALSE(answer.idMatched);
  ASSERT_FALSE(answer.packet.empty());
  EXPECT_EQ(answer.packet[7], 6);
}

}  // namespace
