// The host's commands beside a unit the controller never answers: that
// unit's backlog is bounded on its own, so another unit's command is still
// taken and acknowledged, whatever kind of lane (a device, a scene, long
// renames) filled up.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "drivers/gatewaylink/tests/command_fixture.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using testsupport::HttpTestReply;

const char* const kBacklogLine = "too many commands wait for the controller's replies; this one is not carried out";

struct BacklogRow {
  const char* name;
  Entries first;  // the silent unit's first command, held at the controller
  Entries fill;   // sent again and again behind it until refused
  Entries other;  // another unit's command, answered at once
};

void PrintTo(const BacklogRow& row, std::ostream* out) { *out << row.name; }

class CommandBacklogTest : public CommandTest, public ::testing::WithParamInterface<BacklogRow> {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    PollDevices(json::array({json{{"id", 2}, {"name", "Silent"}, {"category", 3}, {"status", "0"}},
                             json{{"id", 3}, {"name", "Porch"}, {"category", 3}, {"status", "0"}}}));
    Poll(json{{"scenes", json::array({json{{"id", 1}, {"name", "Night"}, {"active", 0}},
                                      json{{"id", 2}, {"name", "Morning"}, {"active", 0}}})}});
    controller_.SetActionReplyFor("DeviceNum=2&", HttpTestReply::Hold());
    controller_.SetActionReplyFor("SceneNum=1", HttpTestReply::Hold());
  }

  // Sends `entries` with PkID `id`; answers whether it was refused for the
  // backlog (its refusal line and the dispatcher's came).
  bool RefusedForBacklog(Entries entries, const std::string& id) {
    entries.emplace_back("PkID", id);
    const Packets packets = Capture([&] { Handle(entries); });
    const std::vector<std::string> refusal{"log(4): " + std::string(kBacklogLine),
                                           "log(4): error handling command (" + entries[0].second + ")"};
    return Summaries(packets) == refusal;
  }
};

TEST_P(CommandBacklogTest, ASilentUnitsBacklogNeverRefusesAnotherUnitsCommand) {
  const BacklogRow& row = GetParam();
  Entries first = row.first;
  first.emplace_back("PkID", "1");
  Handle(first);
  ASSERT_TRUE(RunUntil([&] { return controller_.HeldCount() == 1; }));

  int taken = 0;
  int id = 100;
  while (!RefusedForBacklog(row.fill, std::to_string(++id))) {
    ++taken;
    ASSERT_LE(taken, static_cast<int>(vera::ControllerQueue::kMostWaitingPerLane)) << "the backlog was never bounded";
  }
  EXPECT_GT(taken, 0);

  Entries other = row.other;
  other.emplace_back("PkID", "2");
  Handle(other);
  EXPECT_TRUE(RunUntil([&] { return AckReceived("2"); })) << "the other unit's command was not carried out";
  EXPECT_FALSE(AckReceived("1"));
  // The silent unit still refuses, command by command.
  EXPECT_TRUE(RefusedForBacklog(row.fill, std::to_string(++id)));
}

// A waiting command weighs every byte it keeps: with packet ids of 60,000
// bytes a lane is full after a few commands, not after its count of them,
// whatever the command.
TEST_P(CommandBacklogTest, AWaitingCommandWeighsItsPacketId) {
  const BacklogRow& row = GetParam();
  Entries first = row.first;
  first.emplace_back("PkID", "1");
  Handle(first);
  ASSERT_TRUE(RunUntil([&] { return controller_.HeldCount() == 1; }));

  const std::string longId(60'000, 'i');
  const size_t mostTaken = vera::ControllerQueue::kMostBytesWaitingPerLane / longId.size();
  size_t taken = 0;
  while (!RefusedForBacklog(row.fill, std::to_string(taken) + longId)) {
    ++taken;
    ASSERT_LE(taken, mostTaken) << "the packet ids were not weighed";
  }
  EXPECT_GT(taken, 0u);
}

const std::string kLongName(60 * 1024, 'n');

INSTANTIATE_TEST_SUITE_P(
    Rows, CommandBacklogTest,
    ::testing::Values(
        BacklogRow{"QueriesForADevice", {{"mcmd", "Qery"}, {"addr", "2"}}, {{"mcmd", "Qery"}, {"addr", "2"}},
                   {{"mcmd", "ON"}, {"addr", "3"}}},
        BacklogRow{"RunsOfAScene", {{"mcmd", "ON"}, {"addr", "S1"}}, {{"mcmd", "ON"}, {"addr", "S1"}},
                   {{"mcmd", "ON"}, {"addr", "3"}}},
        BacklogRow{"ADeviceBesideAScene", {{"mcmd", "ON"}, {"addr", "2"}}, {{"mcmd", "OFF"}, {"addr", "2"}},
                   {{"mcmd", "OFF"}, {"addr", "S2"}}},
        BacklogRow{"LongRenamesOfADevice", {{"mcmd", "Qery"}, {"addr", "2"}},
                   {{"mcmd", "RNam"}, {"addr", "2"}, {"DATA", kLongName}},
                   {{"mcmd", "RNam"}, {"addr", "3"}, {"DATA", kLongName}}}),
    [](const ::testing::TestParamInfo<BacklogRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gatewaylink_test
