/*
 * Runs the deep scan against a fake bridge and checks what it leaves in the light table and what
 * it reports to the fake host. A test shapes the bridge's state or scripts a reply, runs a scan,
 * waits for the output to arrive, and then reads reports, log lines and gLights. The table and the
 * last channel are globals that persist from scan to scan, so a second scan in a test shows how
 * changes are told from repeats. The last test drives the scan from its timer with a fake clock
 * instead.
 */
#include "drivers/lampbridge/deep_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/tests/driver_fixture.h"
#include "hostlink/globals.h"
#include "runtime/event_loop.h"
#include "runtime/tests/fake_clock.h"
#include "tests/support/loopback.h"

namespace lampbridge_test {
namespace {

using testsupport::HttpReply;

// The order is that of iterating gLights. The tests compare it with ascending lists, so they also
// rely on the table being ordered by light number.
std::vector<int> LightNumbers() {
  std::vector<int> numbers;
  for (const auto& [number, light] : HueBridge::gLights) numbers.push_back(number);
  return numbers;
}

class DeepScanTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The lights exist on the bridge alone until a scan puts them into gLights. The gap between 2
    // and 5 tells a light's number from its position in the table.
    for (int number : {1, 2, 5}) bridge_.SetLight(number, LightJson({}).dump());
  }

  // Runs one scan and waits for its output.
  void Scan() {
    HueBridge::DeepScan();
    Sync();
  }
};

TEST_F(DeepScanTest, FirstScanAddsEveryLightAndReportsItAndTheChannel) {
  Scan();
  EXPECT_EQ(LightNumbers(), (std::vector<int>{1, 2, 5}));
  for (const std::string addr : {"1", "2", "5"}) {
    const auto reports = ReportsFor(addr);
    ASSERT_EQ(reports.size(), 1u) << "light " << addr;
    // UpDt marks the report of a light's first sighting; the report of a later change comes
    // without it.
    EXPECT_EQ(reports[0].Key("UpDt"), "True");
  }
  const auto channel = ReportsFor("zigbeechannel");
  ASSERT_EQ(channel.size(), 1u);
  EXPECT_EQ(channel[0].keys, (std::map<std::string, std::string>{
                                 {"mcmd", "SetValue"}, {"Valu", "15"}, {"addr", "zigbeechannel"}, {"UpDt", "True"}}));

  // Reports accumulate over the whole test, so a count that is still 1 after the second scan means
  // that scan added none.
  Scan();
  EXPECT_EQ(ReportsFor("zigbeechannel").size(), 1u) << "an unchanged channel is not reported again";
  EXPECT_EQ(ReportsFor("1").size(), 1u) << "an unchanged light is not reported again";
}

TEST_F(DeepScanTest, KeepsLightsTheBridgeNoLongerNamesAndTheirObjects) {
  Scan();
  // The address is kept to show that a later scan updates the table in place. Rebuilding the table
  // could give the same numbers but would leave pointers to its lights dangling.
  const cHueLight* second = &HueBridge::gLights.at(2);
  bridge_.RemoveLight(2);
  LightFixture off;
  off.on = false;
  bridge_.SetLight(1, LightJson(off).dump());
  Scan();
  EXPECT_EQ(LightNumbers(), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(&HueBridge::gLights.at(2), second);
  const auto first = ReportsFor("1");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].Key("mcmd"), "OFF");
  EXPECT_FALSE(first[1].HasKey("UpDt"));
}

TEST_F(DeepScanTest, ReportsTheChannelOnFirstScanAndOnChangeOnly) {
  struct Case {
    const char* name;
    std::optional<int> first;
    std::optional<int> second;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"channel without change", 15, 15, {"15"}},
      {"channel changed", 15, 20, {"15", "20"}},
      {"no channel in the config", std::nullopt, std::nullopt, {"-1"}},
      {"channel appearing later", std::nullopt, 25, {"-1", "25"}},
  };
  for (const auto& c : cases) {
    // Zero stands for no channel reported yet, so each row begins like a first scan. A config
    // without a channel counts as -1, which differs from 0 and is therefore reported once, but not
    // again by the second scan.
    HueBridge::gLastZigbeeChannel = 0;
    // Reports of earlier rows are still in the stream. After the first row's one report, the
    // second row starts reading at index 1 and finds "15" and "20".
    const size_t before = ReportsFor("zigbeechannel").size();
    bridge_.SetZigbeeChannel(c.first);
    Scan();
    bridge_.SetZigbeeChannel(c.second);
    Scan();
    std::vector<std::string> reported;
    const auto reports = ReportsFor("zigbeechannel");
    for (size_t i = before; i < reports.size(); ++i) reported.push_back(reports[i].Key("Valu"));
    EXPECT_EQ(reported, c.reported) << c.name;
  }
}

TEST_F(DeepScanTest, BridgeWithoutConfigStillGivesItsLights) {
  // A missing config gives no channel report at all, unlike a config that merely lacks the
  // channel, which gives -1.
  bridge_.OmitConfig();
  Scan();
  EXPECT_TRUE(ReportsFor("zigbeechannel").empty());
  EXPECT_EQ(LightNumbers(), (std::vector<int>{1, 2, 5}));
}

TEST_F(DeepScanTest, BadlyTypedChannelIsLoggedAndTheLightsAreStillHandled) {
  const nlohmann::json state = {{"lights", {{"1", LightJson({})}}}, {"config", {{"zigbeechannel", "eleven"}}}};
  bridge_.Script("GET", bridge_.Path(), HttpReply::Json(200, state.dump()));
  Scan();
  EXPECT_TRUE(Logged("the bridge's config is unusable: \"zigbeechannel\" is not a number"));
  EXPECT_TRUE(ReportsFor("zigbeechannel").empty());
  EXPECT_EQ(ReportsFor("1").size(), 1u);
}

TEST_F(DeepScanTest, OneBadLightIsLoggedAndTheOthersAreStillHandled) {
  // Each bad entry fails at a different stage: 2 has a null where a number belongs, 3 is not an
  // object, and 4 has no state. The name "hall" is read as number 0.
  const nlohmann::json lights = {{"1", LightJson({})},
                                 {"2", {{"state", {{"on", true}, {"bri", nullptr}}}}},
                                 {"3", 7},
                                 {"4", {{"type", "Dimmable light"}}},
                                 {"hall", LightJson({})}};
  bridge_.Script("GET", bridge_.Path(), HttpReply::Json(200, nlohmann::json{{"lights", lights}}.dump()));
  Scan();
  EXPECT_TRUE(Logged("error loading hue light at index 2: \"bri\" is not a number"));
  EXPECT_TRUE(Logged("error loading hue light at index 3: the light's data is not an object"));
  EXPECT_TRUE(Logged("error building light from JSON with index 4"));
  // Light 2 was in the table before its JSON was found bad; light 3 never was.
  EXPECT_EQ(LightNumbers(), (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(ReportsFor("0").size(), 1u) << "a name that is no number gives light 0";
  EXPECT_EQ(ReportsFor("1").size(), 1u);
  EXPECT_TRUE(ReportsFor("2").empty());
  // The JSON said "on":true beside its null "bri". A light still off shows that no field is stored
  // until all of them have been read.
  EXPECT_FALSE(HueBridge::gLights.at(2).on) << "nothing of the bad JSON was taken";
}

TEST_F(DeepScanTest, UnusableRepliesAreLoggedAndLeaveTheTableAlone) {
  struct Case {
    const char* name;
    std::optional<HttpReply> answer;  // nothing: the bridge is not there
    std::string line;
  };
  const Case cases[] = {
      {"not JSON", HttpReply::Json(200, "<html>busy</html>"), "unable to parse JSON reply"},
      {"an error instead of the state",
       HttpReply::Json(200, testsupport::FakeBridge::ErrorArray(1, "/", "unauthorized user")),
       "no lights data in deep scan"},
      {"lights that are not an object", HttpReply::Json(200, R"({"lights":[1,2]})"),
       "the lights data in the deep scan is not an object"},
      {"bridge not there", std::nullopt, "a network error occurred connecting to the Hue Bridge (7) "},
  };
  // Filling the table first makes the check below meaningful: a table left alone still holds 1, 2
  // and 5, while one cleared by a bad reply would not.
  Scan();
  for (const auto& c : cases) {
    if (c.answer) {
      bridge_.Script("GET", bridge_.Path(), *c.answer);
    } else {
      // This row has to stay last, because the driver's port no longer leads to the fake bridge
      // afterwards. The 7 in the expected line is libcurl's code for a failed connection.
      HueBridge::gBridgePort = std::to_string(testsupport::UnusedLoopbackPort());
    }
    Scan();
    EXPECT_TRUE(Logged(c.line)) << c.name;
    EXPECT_EQ(LightNumbers(), (std::vector<int>{1, 2, 5})) << c.name;
  }
}

TEST_F(DeepScanTest, TimerScansEveryFiveMinutes) {
  // The clock is declared before the timer, so it is there when the timer is constructed and is
  // destroyed after it.
  rt::FakeClock clock;
  cDeepScanTimer timer;
  auto scans = [this] { return BridgeTargets("GET").size(); };

  // At 4:59 nothing may have run; one more second completes the five minutes. Each scan makes one
  // GET, so the number of GETs is the number of scans.
  clock.Advance(std::chrono::minutes(5) - std::chrono::seconds(1));
  rt::DoEvents(0);
  EXPECT_EQ(scans(), 0u);
  clock.Advance(std::chrono::seconds(1));
  rt::DoEvents(0);
  EXPECT_EQ(BridgeTargets("GET"), std::vector<std::string>{bridge_.Path()});
  clock.Advance(std::chrono::minutes(5));
  rt::DoEvents(0);
  EXPECT_EQ(scans(), 2u);

  Globals::DoQuit = true;
  clock.Advance(std::chrono::minutes(5));
  rt::DoEvents(0);
  EXPECT_EQ(scans(), 2u) << "no scan starts once the host asked to quit";
}

}  // namespace
}  // namespace lampbridge_test
