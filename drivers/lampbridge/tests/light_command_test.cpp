/*
 * Sends light commands through the host link to a fake bridge and checks what comes out on both
 * sides: the PUT requests, the acknowledgements and the log lines. Each test starts with lights 1
 * and 3 already scanned, because a command is carried out only for a light in gLights. After
 * SendFromHost a test calls Sync before it looks at the host's side, so that the output has
 * arrived. A command is acknowledged by its PkID when the bridge took at least part of it or when
 * it needs no request, and stays unacknowledged on failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "drivers/lampbridge/deep_scan.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/tests/driver_fixture.h"
#include "tests/support/loopback.h"

namespace lampbridge_test {
namespace {

using testsupport::HttpReply;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class LightCommandTest : public DriverTest {
 protected:
  // The lights must be on the fake bridge before DeepScan runs, since the scan fills gLights from
  // there. Sync then lets the first reports arrive before a test sends anything.
  void SetUp() override {
    DriverTest::SetUp();
    for (int number : {1, 3}) bridge_.SetLight(number, LightJson({}).dump());
    HueBridge::DeepScan();
    Sync();
  }

  // The body of every PUT to a light's state URL, in order.
  std::vector<std::string> StateBodies(int light) {
    std::vector<std::string> bodies;
    for (const auto& request : bridge_.Server().Requests()) {
      // The target is compared whole, so a PUT to another light or to another path of the same
      // light is left out.
      if (request.method == "PUT" && request.target == bridge_.Path("/lights/" + std::to_string(light) + "/state")) {
        bodies.push_back(request.body);
      }
    }
    return bodies;
  }
};

// The packet names no colour, so the body takes the one the scan stored, x and y of 0.3. Valu 50
// becomes 127 both in the body and in the stored light.
TEST_F(LightCommandTest, SetValueSendsTheLevelAndIsAcknowledgedAfterTheRequest) {
  SendFromHost({{"mcmd", "SetValue"}, {"addr", "3"}, {"Valu", "50"}, {"PkID", "41"}});
  Sync();
  EXPECT_EQ(StateBodies(3), std::vector<std::string>{R"({"on":true,"bri":127,"xy":[0.3,0.3]})"});
  EXPECT_EQ(AckedPacketIds(), std::vector<std::string>{"41"});
  EXPECT_EQ(HueBridge::gLights.at(3).brightness, 127);
  // The flag stays set until the next poll, which then marks a change it finds as the result of a
  // command.
  EXPECT_TRUE(HueBridge::gLights.at(3).SendNextAsUpdate);
}

// The command word is matched in any letter case, and Rate, HueV and Satu are dropped: the body is
// the fixed one from OffStateBody.
TEST_F(LightCommandTest, OffSendsOffAloneWhateverElseThePacketHolds) {
  SendFromHost({{"mcmd", "off"}, {"addr", "1"}, {"Rate", "20"}, {"HueV", "5"}, {"Satu", "6"}, {"PkID", "7"}});
  Sync();
  EXPECT_EQ(StateBodies(1), std::vector<std::string>{R"({"on":false})"});
  EXPECT_EQ(AckedPacketIds(), std::vector<std::string>{"7"});
}

// A command word the driver has no request for is still answered, so the host does not go on
// waiting for its PkID.
TEST_F(LightCommandTest, AnyOtherCommandForAKnownLightIsAcknowledgedWithoutARequest) {
  SendFromHost({{"mcmd", "Qery"}, {"addr", "1"}, {"PkID", "8"}});
  Sync();
  EXPECT_TRUE(StateBodies(1).empty());
  EXPECT_EQ(AckedPacketIds(), std::vector<std::string>{"8"});
}

// A refusal can come as an error array under HTTP status 200, as another status, as a reply
// without any success entry, or as no connection at all. Each has to leave a log line and no
// acknowledgement.
TEST_F(LightCommandTest, FailedCommandIsLoggedAndNeverAcknowledged) {
  const std::string state_path = bridge_.Path("/lights/1/state");
  const std::string refused = testsupport::FakeBridge::ErrorArray(
      201, "/lights/1/state/bri", "parameter, bri, is not modifiable. Device is set to off.");
  struct Case {
    const char* name;
    std::string mcmd;
    std::optional<HttpReply> answer;  // nothing: the bridge is not there
    std::string line;
  };
  const Case cases[] = {
      {"bridge error on SetValue", "SetValue", HttpReply::Json(200, refused), refused},
      {"bridge error on OFF", "OFF", HttpReply::Json(200, refused), refused},
      {"HTTP error status", "ON", HttpReply::Json(500, "busy"),
       "the Hue Bridge refused the command with HTTP status 500: busy"},
      {"blink without success", "blink", HttpReply::Json(200, "[]"), "[]"},
      {"bridge not there", "ON", std::nullopt, "a network error occurred connecting to the Hue Bridge (7) "},
  };
  // Each case gets its own PkID, 101 upwards, so that an acknowledgement can be traced to the case
  // that caused it.
  int id = 100;
  for (const auto& c : cases) {
    const std::string pkid = std::to_string(++id);
    if (c.answer) {
      bridge_.Script("PUT", state_path, *c.answer);
    } else {
      // The port is not set back afterwards, so this case has to stay last: a case after it would
      // no longer reach the fake bridge.
      HueBridge::gBridgePort = std::to_string(testsupport::UnusedLoopbackPort());
    }
    SendFromHost({{"mcmd", c.mcmd}, {"addr", "1"}, {"Valu", "20"}, {"PkID", pkid}});
    Sync();
    const auto logs = LogTexts();
    EXPECT_TRUE(Contains(logs, c.line)) << c.name;
    EXPECT_FALSE(Contains(AckedPacketIds(), pkid)) << c.name;
  }
  for (const auto& packet : packets_.Packets()) {
    // Sync leaves marker lines in the same log; they are skipped, and every other line must have
    // level 4.
    if (packet.IsLog() && packet.text.rfind("sync marker", 0) != 0) {
      EXPECT_EQ(packet.level, 4) << packet.text;
    }
  }
}

// One success entry in the reply is enough for an acknowledgement, and one error entry is enough
// to log the reply. The two are decided separately: the plug that takes "on" but not "bri" gets
// both, a full success only the first, a full refusal only the second.
TEST_F(LightCommandTest, ACommandTheBridgeTookInPartIsAcknowledgedAndItsErrorsLogged) {
  const std::string state_path = bridge_.Path("/lights/1/state");
  // An on/off plug given a level: "on" succeeds, "bri" is not available.
  const std::string partial =
      R"([{"success":{"/lights/1/state/on":true}},{"error":{"type":6,"address":"/lights/1/state/bri",)"
      R"("description":"parameter, bri, not available"}}])";
  const std::string success = R"([{"success":{"/lights/1/state/on":true}}])";
  struct Case {
    const char* name;
    std::string mcmd;
    std::string rate;
    std::string reply;
    bool acknowledged;
    bool replyLogged;
  };
  const Case cases[] = {
      {"level to a plug", "SetValue", "", partial, true, true},
      {"on, partly taken", "ON", "", partial, true, true},
      {"off, partly taken", "OFF", "", partial, true, true},
      {"an effect the light lacks", "blink", "colorloop", partial, true, true},
      {"all taken", "SetValue", "", success, true, false},
      {"nothing taken", "SetValue", "",
       testsupport::FakeBridge::ErrorArray(6, "/lights/1/state/bri", "parameter, bri, not available"), false, true},
  };
  int id = 200;
  for (const auto& c : cases) {
    const std::string pkid = std::to_string(++id);
    bridge_.Script("PUT", state_path, HttpReply::Json(200, c.reply));
    // The captured packets pile up over the whole test. Counting them before sending lets the loop
    // below look at this case's lines alone, which matters because four cases log the same text.
    const size_t before = packets_.Packets().size();
    SendFromHost({{"mcmd", c.mcmd}, {"addr", "1"}, {"Valu", "20"}, {"Rate", c.rate}, {"PkID", pkid}});
    Sync();
    EXPECT_EQ(Contains(AckedPacketIds(), pkid), c.acknowledged) << c.name;
    std::vector<std::pair<int, std::string>> lines;
    const auto& packets = packets_.Packets();
    for (size_t i = before; i < packets.size(); ++i) {
      if (packets[i].IsLog() && packets[i].text.rfind("sync marker", 0) != 0) {
        lines.emplace_back(packets[i].level, packets[i].text);
      }
    }
    // The reply is expected word for word, in one line of level 4, and no other line beside it.
    const std::vector<std::pair<int, std::string>> expected =
        c.replyLogged ? std::vector<std::pair<int, std::string>>{{4, c.reply}}
                      : std::vector<std::pair<int, std::string>>{};
    EXPECT_EQ(lines, expected) << c.name;
  }
}

// For blink, Rate holds the name of an effect, whereas ON and SetValue read a transition time from
// it.
TEST_F(LightCommandTest, BlinkIsAcknowledgedWhenTheBridgeReportsSuccess) {
  SendFromHost({{"mcmd", "blink"}, {"addr", "1"}, {"Rate", "colorloop"}, {"PkID", "9"}});
  Sync();
  EXPECT_EQ(StateBodies(1), std::vector<std::string>{R"({"effect":"colorloop"})"});
  EXPECT_EQ(AckedPacketIds(), std::vector<std::string>{"9"});
}

// The address is repeated in the log line just as it came, so text such as zigbeechannel shows up
// unchanged and a packet without addr gives empty brackets.
TEST_F(LightCommandTest, UnknownLightIsLoggedWithTheKnownOnesAndNotAcknowledged) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> packet;
    std::string addr;
  };
  const Case cases[] = {
      {{{"mcmd", "ON"}, {"addr", "7"}, {"PkID", "1"}}, "7"},
      {{{"mcmd", "ON"}, {"addr", "zigbeechannel"}, {"PkID", "2"}}, "zigbeechannel"},
      {{{"mcmd", "ON"}, {"PkID", "3"}}, ""},
  };
  for (const auto& c : cases) {
    SendFromHost(c.packet);
    Sync();
    EXPECT_TRUE(Contains(LogTexts(), "the hue bridge doesn't know about a light at address (" + c.addr + ")"))
        << c.addr;
  }
  size_t lists = 0;
  // The comparison adds 1 for each matching line, so the list of known lights must appear once for
  // each of the three packets.
  for (const auto& text : LogTexts()) lists += text == "hue lights in index:  (1) (3)";
  EXPECT_EQ(lists, 3u);
  EXPECT_TRUE(AckedPacketIds().empty());
  EXPECT_TRUE(BridgeTargets("PUT").empty());
}

// The command stores 127 in the light, and the poll then reads 127 from the bridge. Nothing
// differs, so there is no second report, yet the poll still clears the flag; otherwise a later
// change made elsewhere would be marked as an update.
TEST_F(LightCommandTest, LevelAppliedExactlyGivesNoReportAtTheNextPoll) {
  SendFromHost({{"mcmd", "SetValue"}, {"addr", "1"}, {"Valu", "50"}, {"PkID", "5"}});
  LightFixture dimmed;
  dimmed.bri = 127;
  bridge_.SetLight(1, LightJson(dimmed).dump());
  HueBridge::gLights.at(1).poll();
  Sync();
  EXPECT_EQ(ReportsFor("1").size(), 1u) << "only the report of the first scan";
  EXPECT_FALSE(HueBridge::gLights.at(1).SendNextAsUpdate);
}

}  // namespace
}  // namespace lampbridge_test
