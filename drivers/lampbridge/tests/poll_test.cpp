/*
 * Drives the poll timer with a fake clock and checks which lights it asks the bridge about and
 * what it tells the host. Each tick polls one light of gLights, going round the table and starting
 * after the first entry. A reply goes through the same checks as any light JSON, and a failed poll
 * leaves a log line while the timer runs on. Tests scan first, then tick, then read the requests
 * the fake bridge has recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/lampbridge/deep_scan.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/poll_timer.h"
#include "drivers/lampbridge/tests/driver_fixture.h"
#include "hostlink/globals.h"
#include "runtime/event_loop.h"
#include "runtime/tests/fake_clock.h"
#include "tests/support/loopback.h"
#include "tests/support/streaming_http_server.h"

namespace lampbridge_test {
namespace {

using testsupport::HttpReply;

class PollTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The fake clock has to be in place before the timer is made, so that the timer's first period
    // counts from fake time. TearDown goes the other way round, so the timer never outlives the
    // clock.
    clock_.emplace();
    timer_ = std::make_unique<cPollTimer>();
  }
  void TearDown() override {
    timer_.reset();
    clock_.reset();
    DriverTest::TearDown();
  }

  // Lets the poll timer tick `ticks` times and waits for the output.
  void Tick(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      // The clock moves one period at a time with the events run in between, so each period gives
      // its own tick. Sync waits only once, after the last one.
      clock_->Advance(std::chrono::milliseconds(cPollTimer::kPeriodMs));
      rt::DoEvents(0);
    }
    Sync();
  }

  // The light numbers polled so far, in order.
  std::vector<std::string> Polled() {
    std::vector<std::string> polled;
    // The prefix ends in a slash, so a request for the whole list at /lights is not counted as a
    // poll.
    const std::string prefix = bridge_.Path("/lights/");
    for (const auto& target : BridgeTargets("GET")) {
      if (target.compare(0, prefix.size(), prefix) == 0) polled.push_back(target.substr(prefix.size()));
    }
    return polled;
  }

  void ScanLights(const std::vector<int>& numbers) {
    for (int number : numbers) bridge_.SetLight(number, LightJson({}).dump());
    HueBridge::DeepScan();
  }

  std::optional<rt::FakeClock> clock_;
  std::unique_ptr<cPollTimer> timer_;
};

// The position moves on before the light is polled, so with lights 1, 2 and 5 the order is 2, 5, 1
// and then round again.
TEST_F(PollTest, PollsOneLightPerTickInTurnStartingAtTheSecond) {
  ScanLights({1, 2, 5});
  Tick(1);
  EXPECT_EQ(Polled(), (std::vector<std::string>{"2"})) << "nothing before the first period is over";
  Tick(5);
  EXPECT_EQ(Polled(), (std::vector<std::string>{"2", "5", "1", "2", "5", "1"}));
}

// With a single light, moving on leads back to the same one. An empty table makes no request, and
// the timer still works when a light turns up later.
TEST_F(PollTest, OneLightIsPolledEveryTickAndAnEmptyTableNever) {
  Tick(3);
  EXPECT_TRUE(Polled().empty());
  ScanLights({4});
  Tick(3);
  EXPECT_EQ(Polled(), (std::vector<std::string>{"4", "4", "4"}));
}

// The position survives a new scan: after 2 and 1 the round goes on with 2, then reaches the new
// light 3 before it returns to 1.
TEST_F(PollTest, LightsAddedByAScanJoinTheCycleAtOnce) {
  ScanLights({1, 2});
  Tick(2);
  ScanLights({1, 2, 3});
  Tick(3);
  EXPECT_EQ(Polled(), (std::vector<std::string>{"2", "1", "2", "3", "1"}));
}

TEST_F(PollTest, ReportsAChangeMadeElsewhereWithoutUpdateMark) {
  ScanLights({1});
  LightFixture dimmed;
  dimmed.bri = 128;
  bridge_.SetLight(1, LightJson(dimmed).dump());
  // The first tick finds the change; the second finds nothing new, so the count stays at two.
  Tick(2);
  const auto reports = ReportsFor("1");
  ASSERT_EQ(reports.size(), 2u) << "one at the scan, one for the change";
  EXPECT_EQ(reports[1].Key("Valu"), "50");
  // No command went before the change, so the flag was already cleared by the scan's own report.
  EXPECT_FALSE(reports[1].HasKey("UpDt"));
}

TEST_F(PollTest, UnusableRepliesLeaveTheLightAndTheTimerGoesOn) {
  ScanLights({1});
  const std::string path = bridge_.Path("/lights/1");
  // "on" is sound here and "bri" is not. The light must stay on, which shows that "on" was not
  // taken ahead of the error.
  bridge_.Script("GET", path, HttpReply::Json(200, R"({"state":{"on":false,"bri":"dim"}})"));
  Tick(1);
  EXPECT_TRUE(Logged("error loading hue light at index 1: \"bri\" is not a number"));
  bridge_.Script("GET", path, HttpReply::Json(200, R"({"state":"off"})"));
  Tick(1);
  EXPECT_TRUE(Logged("error loading hue light at index 1: \"state\" is not an object"));
  bridge_.Script("GET", path, HttpReply::Json(200, "<html>busy</html>"));
  Tick(1);
  EXPECT_TRUE(HueBridge::gLights.at(1).on) << "nothing of the bad replies was taken";
  EXPECT_EQ(ReportsFor("1").size(), 1u);

  // Members may be missing from a state: "on" alone is enough for a report.
  bridge_.Script("GET", path, HttpReply::Json(200, R"({"state":{"on":false}})"));
  Tick(1);
  EXPECT_EQ(ReportsFor("1").size(), 2u) << "the next sound reply is taken";
  EXPECT_EQ(Polled().size(), 4u);
}

TEST_F(PollTest, BridgeNotThereGivesOneLinePerTick) {
  ScanLights({1, 2});
  HueBridge::gBridgePort = std::to_string(testsupport::UnusedLoopbackPort());
  Tick(3);
  size_t lines = 0;
  for (const auto& text : LogTexts()) lines += text == "a network error occurred connecting to the Hue Bridge (7) ";
  EXPECT_EQ(lines, 3u);
}

// A reply is given up once it passes 33554432 bytes, which is 32 times 1024 times 1024. The line
// about the size comes first, then the general network line.
TEST_F(PollTest, AReplyThatNeverEndsIsDroppedWithALineOfItsOwn) {
  ScanLights({1});
  testsupport::StreamingHttpServer endless;
  ASSERT_TRUE(endless.IsListening());
  HueBridge::gBridgePort = std::to_string(endless.Port());
  Tick(1);
  std::vector<std::string> lines;
  for (const auto& packet : packets_.Packets()) {
    if (packet.IsLog() && packet.level == 4) lines.push_back(packet.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"the Hue Bridge's reply was larger than 33554432 bytes and was dropped",
                                             "a network error occurred connecting to the Hue Bridge (63) "}));
  // The bridge is asked again at the next tick.
  HueBridge::gBridgePort = std::to_string(bridge_.Port());
  // Light 1 appears once below, because the request before it went to the endless server and not
  // to the fake bridge.
  Tick(1);
  EXPECT_EQ(Polled(), (std::vector<std::string>{"1"}));
}

// Debug mode is switched on after the scan, then four polls and one command run, so both kinds of
// request are covered.
TEST_F(PollTest, DebugModeAddsNoLinesOfTheHttpClientsOwn) {
  ScanLights({1, 2});
  Globals::DebugMode = true;
  Tick(4);
  SendFromHost({{"mcmd", "SetValue"}, {"addr", "1"}, {"Valu", "50"}, {"PkID", "1"}});
  Sync();
  EXPECT_EQ(Polled().size(), 4u);
  for (const auto& text : LogTexts()) EXPECT_EQ(text.find("Debug Message from CURLlib"), std::string::npos) << text;
}

// The timer still ticks after DoQuit is set, but a tick then makes no request.
TEST_F(PollTest, NoPollStartsOnceTheHostAskedToQuit) {
  ScanLights({1});
  Globals::DoQuit = true;
  Tick(2);
  EXPECT_TRUE(Polled().empty());
}

}  // namespace
}  // namespace lampbridge_test
