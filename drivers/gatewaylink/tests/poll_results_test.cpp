// What the controller object makes of whole poll replies.
#include <gtest/gtest.h>

#include "drivers/gatewaylink/tests/driver_fixture.h"
#include "drivers/gatewaylink/vera_scene.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;

class PollResultsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // Set after the base set-up, so that the next reply is treated as the first and logs the model
    // and the counts.
    Globals::gVera->firstPoll = true;
  }

  static json Switch(int id, const std::string& name) {
    return json{{"id", id}, {"name", name}, {"category", 3}, {"subcategory", 0}, {"status", "0"}};
  }
  static json Scene(int id, const std::string& name) { return json{{"id", id}, {"name", name}, {"active", 0}}; }
};

TEST_F(PollResultsTest, TheFirstReplyLogsModelAndCountsOnce) {
  const json reply{{"model", "Lite"},
                   {"version", "1.7.760"},
                   {"devices", json::array({Switch(3, "Lamp")})},
                   {"scenes", json::array({Scene(1, "Evening"), Scene(2, "Morning")})}};
  const auto first = Logs(Poll(reply));
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(Summary(first[0]), "log(2): found vera Lite version 1.7.760");
  EXPECT_EQ(Summary(first[1]), "log(2): found 1 devices");
  // Searched for by text, since lines about the loaded devices may come before it; only the first
  // two lines have fixed places.
  const auto scenes = std::find_if(first.begin(), first.end(), [](const HostPacket& p) { return p.text == "found 2 scenes"; });
  EXPECT_NE(scenes, first.end());
  EXPECT_FALSE(Globals::gVera->firstPoll);

  // The same reply again must log none of the "found" lines, as the flag is now cleared.
  for (const auto& line : Logs(Poll(reply))) {
    EXPECT_EQ(line.text.find("found "), std::string::npos) << line.text;
  }
}

TEST_F(PollResultsTest, AReplyWithoutVersionOrModelStillLogsTheModelLine) {
  // Missing fields become empty text, which leaves two spaces after "vera" and one at the end.
  // Sections that are absent log no count.
  EXPECT_EQ(Summaries(Poll(json::object())), std::vector<std::string>{"log(2): found vera  version "});
  EXPECT_FALSE(Globals::gVera->firstPoll);
  EXPECT_TRUE(Poll(json::object()).empty());
}

TEST_F(PollResultsTest, ACategoryKeepsTheNameItWasFirstGiven) {
  Poll(json{{"categories", json::array({json{{"id", 3}, {"name", "On/Off Switch"}}})}});
  Poll(json{{"categories", json::array({json{{"id", 3}, {"name", "Renamed"}}, json{{"id", "7"}, {"name", "Lock"}}})}});
  // The second reply could not rename category 3 but did add category 7, whose id came as text and
  // is stored as a number.
  EXPECT_EQ(Globals::gVera->CategoriesByID, (std::map<int, std::string>{{3, "On/Off Switch"}, {7, "Lock"}}));

  // A device that comes with its category in one reply finds its name.
  const auto packets = Poll(json{{"categories", json::array({json{{"id", 2}, {"name", "Dimmable Light"}}})},
                                 {"devices", json::array({json{{"id", 5}, {"name", "Hall"}, {"category", 2}}})}});
  // The announcement already carries the category name, so the categories of a reply have to be
  // taken in before its devices.
  const auto announcement = std::find_if(packets.begin(), packets.end(),
                                         [](const HostPacket& p) { return p.Key("mcmd") == "NewVera"; });
  ASSERT_NE(announcement, packets.end());
  EXPECT_EQ(announcement->Key("CtNm"), "Dimmable Light");
}

TEST_F(PollResultsTest, AKnownDeviceOrSceneIsUpdatedAndNotAnnouncedAgain) {
  const json reply{{"devices", json::array({Switch(3, "Lamp")})}, {"scenes", json::array({Scene(3, "Evening")})}};
  Poll(reply);
  ASSERT_EQ(Globals::gVera->VeraDevicesByID.size(), 1u);
  ASSERT_EQ(Globals::gVera->VeraScenesByID.size(), 1u);
  EXPECT_EQ(Globals::gVera->VeraScenesByID.count("S3"), 1u);
  // The address is kept to prove that the second poll updates this very object; a replaced one
  // would leave pointers to it dangling.
  const cVeraDevice* device = &Device(3);

  const auto again = Units(Poll(reply));
  EXPECT_EQ(&Device(3), device);
  // The device sends its JSON again and the inactive scene its "OFF", but neither sends another
  // "NewVera". Both have the number 3, and the scene is told apart by its "S".
  EXPECT_EQ(Summaries(again), (std::vector<std::string>{
                                  JsonPacket(Switch(3, "Lamp"), 3),
                                  "OFF addr=S3",
                              }));
}

// Failures are caught entry by entry: the second switch stands behind two bad entries and must
// still be loaded.
TEST_F(PollResultsTest, AnEntryThatFailsIsSkippedAndTheRestOfTheReplyIsHandled) {
  const json reply{{"devices", json::array({Switch(1, "First"), json{{"name", "no id"}}, "not an object",
                                            Switch(2, "Second")})},
                   {"scenes", json::array({json{{"name", "no id"}}, Scene(4, "Night")})}};
  const auto packets = Poll(reply);

  EXPECT_EQ(Globals::gVera->VeraDevicesByID.size(), 2u);
  EXPECT_EQ(Globals::gVera->VeraDevicesByID.count(2), 1u);
  EXPECT_EQ(Globals::gVera->VeraScenesByID.count("S4"), 1u);
  int failures = 0;
  for (const auto& line : Logs(packets)) {
    if (line.text.rfind("exception in cVera.ReceivedPollingJSON ", 0) == 0) {
      ++failures;
      EXPECT_EQ(line.level, 4);
    }
  }
  // One for each bad entry: the device without an id, the plain text among the devices and the
  // scene without an id.
  EXPECT_EQ(failures, 3);
}

// Text in place of the device list fails that section alone; the scenes after it are still loaded.
TEST_F(PollResultsTest, ASectionThatIsNotAListIsReportedAndTheOthersAreHandled) {
  const auto packets = Poll(json{{"devices", "nothing here"}, {"scenes", json::array({Scene(9, "Away")})}});
  EXPECT_TRUE(Globals::gVera->VeraDevicesByID.empty());
  EXPECT_EQ(Globals::gVera->VeraScenesByID.count("S9"), 1u);
  const auto logs = Logs(packets);
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const HostPacket& p) {
    return p.text.rfind("exception in cVera.ReceivedPollingJSON ", 0) == 0;
  }));
  // The reply was not handled in full, so the next one logs the first lines again.
  EXPECT_TRUE(Globals::gVera->firstPoll);
}

TEST_F(PollResultsTest, ADeviceAndASceneWithTheSameNumberLiveApart) {
  Poll(json{{"devices", json::array({Switch(12, "Lamp")})}, {"scenes", json::array({Scene(12, "Evening")})}});
  EXPECT_EQ(Device(12).name, "Lamp");
  ASSERT_EQ(Globals::gVera->VeraScenesByID.count("S12"), 1u);
  EXPECT_EQ(Globals::gVera->VeraScenesByID.at("S12")->name, "Evening");
  // Scene keys are found in either letter case, though the key is written "S12".
  EXPECT_EQ(Globals::gVera->VeraScenesByID.count("s12"), 1u);
}

// A null reply differs from an empty object: it is logged as an error and leaves firstPoll set,
// whereas an empty object counts as the first reply.
TEST_F(PollResultsTest, ANilReplyIsLogged) {
  EXPECT_EQ(Summaries(Poll(json())), std::vector<std::string>{"log(4): a nil JSON item was passed to ReceivedPollingJSON"});
  EXPECT_TRUE(Globals::gVera->firstPoll);
}

// The debug line shows the device's JSON, so it is one more way for codes to reach the host. The
// two records use both layouts, with the code in field 4 and in field 5.
TEST_F(PollResultsTest, DebugModeShowsEachDeviceWithItsPinCodesBlanked) {
  Globals::DebugMode = true;
  const json lock{{"id", 25},
                  {"name", "Front door"},
                  {"category", 7},
                  {"locked", "1"},
                  {"pincodes", "<VERSION=3>\t1,1,0,8642,Anna,3\t2,1,2013-08-12 23:30:56,,4711,Drew;"}};
  const auto packets = Poll(json{{"devices", json::array({lock})}});
  const auto logs = Logs(packets);
  const auto work = std::find_if(logs.begin(), logs.end(),
                                 [](const HostPacket& p) { return p.text.rfind("work json: ", 0) == 0; });
  ASSERT_NE(work, logs.end());
  // The log holds JSON text, in which a tab is written as a backslash and a "t"; hence the doubled
  // backslash here.
  EXPECT_NE(work->text.find("1,1,0,,,3\\t2,1,2013-08-12 23:30:56,,,Drew;"), std::string::npos) << work->text;
  // Looks through every packet of the poll, not just the debug line, because the device's other
  // packets go to the host as well.
  for (const char* code : {"8642", "4711"}) EXPECT_EQ(AllBytes(packets).find(code), std::string::npos) << code;
}

}  // namespace
}  // namespace gatewaylink_test
