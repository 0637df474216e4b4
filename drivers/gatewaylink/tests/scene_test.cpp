// Controller scenes: announced once, then their name changes and active
// flag follow the poll.
#include "drivers/gatewaylink/vera_scene.h"

#include <gtest/gtest.h>

#include "drivers/gatewaylink/tests/driver_fixture.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Wraps the given entries as the "scenes" member of a poll reply, so that a test states only the
// scenes themselves.
class SceneTest : public DriverTest {
 protected:
  Packets PollScenes(const json& scenes) { return Poll(json{{"scenes", scenes}}); }
};

// The numeric id 7 becomes the key and address "S7", and "active" goes out as Valu=1 in the
// announcement.
TEST_F(SceneTest, ASceneSeenForTheFirstTimeIsAnnouncedOnce) {
  const json evening{{"id", 7}, {"name", "Evening"}, {"active", 1}, {"room", 2}, {"state", -1}, {"comment", ""}};
  EXPECT_EQ(Summaries(PollScenes(json::array({evening}))),
            (Lines{"log(2): sending Quillard command for new scene (Evening)", "NewVeraScene Name=Evening Valu=1 addr=S7"}));
  // Room and state are not part of the announcement, so they are checked on the stored scene.
  const cVeraScene& scene = *Globals::gVera->VeraScenesByID.at("S7");
  EXPECT_EQ(scene.room, 2);
  EXPECT_EQ(scene.state, -1);

  // Later polls report the active flag every time, changed or not.
  EXPECT_EQ(Summaries(PollScenes(json::array({evening}))), Lines{"ON addr=S7"});
  // The flag may come as text: "0" gives OFF just as the number 1 gave ON. The missing name is not
  // taken for a rename.
  EXPECT_EQ(Summaries(PollScenes(json::array({json{{"id", 7}, {"active", "0"}}}))), Lines{"OFF addr=S7"});
  EXPECT_EQ(Globals::gVera->VeraScenesByID.size(), 1u);
}

// A change of case only is not stored either: the name stays "Evening" after "EVENING" came in.
TEST_F(SceneTest, ANewNameIsAnnouncedUnlessOnlyLetterCaseChanged) {
  PollScenes(json::array({json{{"id", 7}, {"name", "Evening"}}}));
  EXPECT_TRUE(PollScenes(json::array({json{{"id", 7}, {"name", "EVENING"}}})).empty());
  EXPECT_EQ(Globals::gVera->VeraScenesByID.at("S7")->name, "Evening");
  // This entry has no "active", so the new announcement carries no Valu.
  EXPECT_EQ(Summaries(PollScenes(json::array({json{{"id", 7}, {"name", "Dusk"}, {"room", 9}}}))),
            Lines{"NewVeraScene Name=Dusk addr=S7"});
  // The first entry had no room, which left 0; the 9 sent along with the new name is not taken
  // over.
  EXPECT_EQ(Globals::gVera->VeraScenesByID.at("S7")->room, 0) << "only name and active are read again";
}

TEST_F(SceneTest, AnEntryWithNeitherNameNorActiveSendsNothing) {
  PollScenes(json::array({json{{"id", 7}, {"name", "Evening"}}}));
  EXPECT_TRUE(PollScenes(json::array({json{{"id", 7}, {"room", 3}}})).empty());
}

}  // namespace
}  // namespace gatewaylink_test
