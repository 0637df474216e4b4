// gatewaylink end to end: the program long-polls a fake controller and
// reports to a fake host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "drivers/gatewaylink/tests/packet_summary.h"
#include "drivers/gatewaylink/tests/e2e/gatewaylink_e2e.h"
#include "tests/support/deadline.h"
#include "tests/support/loopback.h"
#include "tests/support/process_memory.h"
#include "tests/support/streaming_http_server.h"

namespace gatewaylink_test {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;
using nlohmann::json;
using Lines = std::vector<std::string>;

class GatewayLinkPoll : public GatewayLinkTest {
 protected:
  // Starts the driver against the fake controller (or the given port) and
  // waits for its ready line.
  void Start(const std::string& encodedCredentials = "", int controllerPort = 0) {
    StartDriver({encodedCredentials, controllerPort});
    ASSERT_TRUE(stream_.WaitForLog(kReadyLine)) << Transcript();
  }

  // Everything the host received after the ready line.
  Packets AfterReady() {
    stream_.Pump();
    const auto& all = stream_.Packets();
    const auto ready = std::find_if(all.begin(), all.end(), [](const HostPacket& p) { return p.text == kReadyLine; });
    return ready == all.end() ? Packets{} : Packets(ready + 1, all.end());
  }

  std::string Transcript() {
    std::string text;
    for (const auto& packet : stream_.Pump()) text += "  " + Summary(packet) + "\n";
    return text;
  }

  std::string PollTarget(size_t index) const { return controller_.PollRequests().at(index).target; }

  static std::string Cursors(const std::string& loadTime, const std::string& dataVersion) {
    return "/data_request?id=sdata&output_format=json&loadtime=" + loadTime + "&dataversion=" + dataVersion +
           "&timeout=60";
  }

  // No secret in anything the driver sent to the host or printed.
  void ExpectNowhere(const std::vector<std::string>& secrets) {
    stream_.Pump();
    const std::string link = AllBytes(stream_.Packets());
    for (const auto& secret : secrets) {
      EXPECT_EQ(link.find(secret), std::string::npos) << secret << " reached the host";
      EXPECT_EQ(driver_->Output().find(secret), std::string::npos) << secret << " was printed";
      EXPECT_EQ(driver_->Errors().find(secret), std::string::npos) << secret << " was printed";
    }
  }

};

TEST_F(GatewayLinkPoll, TheFirstReplyIsAnnouncedAndReportedInOrder) {
  const json lamp{{"id", 12}, {"name", "Lamp"}, {"category", 3}, {"subcategory", 0}, {"status", "1"}, {"watts", "60"}};
  const json front{{"id", 25},         {"name", "Front"},     {"category", 7},
                   {"subcategory", 0}, {"locked", "1"},       {"batterylevel", "90"},
                   {"pincodes", "<VERSION=3>\t1,1,0,8642,Anna,3\t"}};
  json blanked = front;
  blanked["pincodes"] = "<VERSION=3>\t1,1,0,,,3\t";
  controller_.QueuePollJson(json{{"model", "Lite"},
                                 {"version", "1.7.760"},
                                 {"dataversion", 1001},
                                 {"loadtime", 1449700000},
                                 {"categories", json::array({json{{"id", 3}, {"name", "On/Off Switch"}},
                                                             json{{"id", 7}, {"name", "Door lock"}}})},
                                 {"devices", json::array({lamp, front})},
                                 {"scenes", json::array({json{{"id", 4}, {"name", "Night"}, {"active", 0}}})}}
                                .dump());
  Start();
  ASSERT_TRUE(stream_.WaitForKey("NewVeraScene")) << Transcript();
  EXPECT_EQ(Summaries(AfterReady()),
            (Lines{
                "log(2): found vera Lite version 1.7.760",
                "log(2): found 2 devices",
                "log(2): found watts info, sending update for unit (Lamp watts)",
                "NewVera Catg=21 CtNm=pseudo power Dimm=true Name=Lamp watts RdNL=true SCat=0 addr=12.watts",
                "log(2): sending Quillard command for new unit (Lamp)",
                "NewVera Catg=3 CtNm=On/Off Switch Name=Lamp SCat=0 Valu=-12345 addr=12",
                "ON UpDt=true addr=12",
                JsonPacket(lamp, 12),
                "SetValue Valu=60 addr=12.watts",
                "log(2): sending Quillard command for new unit (Front)",
                "NewVera Catg=7 CtNm=Door lock Name=Front SCat=0 Valu=-12345 addr=25",
                "log(2): state change for door lock, will query in 30 seconds",
                "log(2): found door lock pin at address 25P3",
                "OFF Batt=90 UpDt=true addr=25",
                JsonPacket(blanked, 25),
                "log(2): found 1 scenes",
                "log(2): sending Quillard command for new scene (Night)",
                "NewVeraScene Name=Night Valu=0 addr=S4",
            }));
  ExpectNowhere({"8642"});
}

TEST_F(GatewayLinkPoll, LoadTimeAndDataVersionAreEchoedOnlyAsDigits) {
  controller_.QueuePollJson(R"({"dataversion": 1001, "loadtime": 1449700000})");
  controller_.QueuePollJson(R"({"dataversion": "1002"})", 1500ms);  // a slow reply
  controller_.QueuePollJson(R"({"dataversion": "12&timeout=1", "loadtime": "abc"})");
  Start();
  ASSERT_TRUE(controller_.WaitForPolls(4, 10s)) << Transcript();
  EXPECT_EQ(PollTarget(0), Cursors("0", "0"));
  EXPECT_EQ(PollTarget(1), Cursors("1449700000", "1001"));
  EXPECT_EQ(PollTarget(2), Cursors("0", "1002"));
  EXPECT_EQ(PollTarget(3), Cursors("0", "0"));
}

TEST_F(GatewayLinkPoll, AnErrorStatusIsFollowedByAFullRequestAboutASecondLater) {
  controller_.QueuePollJson(R"({"dataversion": 5, "loadtime": 6})");
  controller_.QueuePollReply(HttpTestReply::Text(500, "controller busy"));
  Start();
  ASSERT_TRUE(controller_.WaitForPolls(3, 10s)) << Transcript();
  const auto polls = controller_.PollRequests();
  EXPECT_EQ(polls[1].target, Cursors("6", "5"));
  EXPECT_EQ(polls[2].target, Cursors("0", "0"));
  EXPECT_GE(polls[2].arrived - polls[1].arrived, 900ms);
  EXPECT_LT(polls[2].arrived - polls[1].arrived, 5s);
  const auto error = stream_.WaitForLog("vera returns error code: 500: controller busy");
  ASSERT_TRUE(error) << Transcript();
  EXPECT_EQ(error->level, 4);
}

// The controller reads a poll on a kept connection and closes it without a
// byte of answer: that is a failed request like any other, asked again in
// full after the back-off, not sent again at once as it was.
TEST_F(GatewayLinkPoll, APollDroppedUnansweredIsAskedAgainAfterTheBackOff) {
  controller_.QueuePollJson(R"({"dataversion": 5, "loadtime": 6})");
  controller_.QueuePollReply(HttpTestReply::Close());
  Start();
  ASSERT_TRUE(controller_.WaitForPolls(3, 10s)) << Transcript();
  const auto polls = controller_.PollRequests();
  EXPECT_EQ(polls[1].target, Cursors("6", "5"));
  EXPECT_EQ(polls[2].target, Cursors("0", "0")) << "the dropped poll was sent again as it stood";
  EXPECT_GE(polls[2].arrived - polls[1].arrived, 900ms);
}

// The driver's resident memory before two replies past the size kept and
// after them, and the most it ever had.
struct MemoryAround {
  long before = 0;
  long after = 0;
  long peak = 0;
};

// Two replies past the size kept, from a controller that says so up front
// or from one that streams without end: each is dropped as it comes, and
// the driver's resident memory comes back to its level. The controller
// waits a moment before it answers, so that the level before is read first.
class GatewayLinkOversized : public GatewayLinkPoll {
 protected:
  static constexpr long kSlackKb = 8 * 1024;
  static constexpr auto kFirstByteAfter = 1s;

  MemoryAround TwoOversizedReplies(int controllerPort) {
    MemoryAround memory;
    Start("", controllerPort);
    memory.before = ResidentKb(driver_->Pid()).value_or(0);
    const std::string tooLarge = "the controller's reply was larger than 33554432 bytes and was dropped";
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(stream_.WaitForLog(tooLarge, 20s)) << Transcript();
    memory.after = ResidentKb(driver_->Pid()).value_or(0);
    memory.peak = PeakResidentKb(driver_->Pid()).value_or(0);
    return memory;
  }

  // Freed memory held back by a sanitizer would be counted as the driver's.
  void SetUp() override { LeaveOutSanitizerQuarantine(); }
};

TEST_F(GatewayLinkOversized, AReplyAnnouncedTooLargeIsNeverTakenIn) {
  const std::string body(33 * 1024 * 1024, ' ');
  for (int i = 0; i < 2; ++i) {
    HttpTestReply reply = HttpTestReply::Json(200, body);
    reply.delay = kFirstByteAfter;
    controller_.QueuePollReply(reply);
  }
  const MemoryAround memory = TwoOversizedReplies(controller_.Port());
  EXPECT_LT(memory.peak - memory.before, kSlackKb) << "peak " << memory.peak << " kB, before " << memory.before;
  EXPECT_LT(memory.after - memory.before, kSlackKb) << "after " << memory.after << " kB, before " << memory.before;
}

TEST_F(GatewayLinkOversized, AReplyStreamingPastTheLimitLeavesNoMemoryBehind) {
  StreamingHttpServer endless(kFirstByteAfter);
  ASSERT_TRUE(endless.IsListening());
  const MemoryAround memory = TwoOversizedReplies(endless.Port());
  EXPECT_LT(memory.after - memory.before, kSlackKb) << "after " << memory.after << " kB, before " << memory.before;
}

TEST_F(GatewayLinkPoll, ARefusedConnectionIsTriedAgainEverySecond) {
  Start("", UnusedLoopbackPort());
  const auto first = stream_.WaitForLog("error connecting to vera: ");
  ASSERT_TRUE(first) << Transcript();
  const auto seen = std::chrono::steady_clock::now();
  const auto second = stream_.WaitForLog("error connecting to vera: ");
  ASSERT_TRUE(second) << Transcript();
  // About a second apart, not at once (the first line may have been seen late).
  EXPECT_GE(std::chrono::steady_clock::now() - seen, 500ms);
  EXPECT_EQ(first->level, 4);

  // Retrying never keeps the driver from ending when the host says so.
  ASSERT_TRUE(host_.Send(EncodeCcm('Q')));
  EXPECT_EQ(driver_->WaitForExit(5s), 0);
}

TEST_F(GatewayLinkPoll, ABodyThatIsNotJsonStopsThePollUntilTheWatchdog) {
  controller_.QueuePollReply(HttpTestReply::Text(200, "<html>" + std::string(2000, 'x') + "</html>"));
  Start();
  const auto line = stream_.WaitForLog("exception while parsing JSON data");
  ASSERT_TRUE(line) << Transcript();
  EXPECT_EQ(line->level, 4);
  const auto body = stream_.WaitForLog("<html>xxx");
  ASSERT_TRUE(body) << Transcript();
  EXPECT_EQ(body->level, 2);
  EXPECT_LT(body->text.size(), 400u) << "the body is clipped in the log";
  // No request follows the broken reply until the watchdog, 90 s on.
  EXPECT_FALSE(controller_.WaitForPolls(2, 1500ms));
}

// A poll reply that arrives while a host command waits for its own
// request is handled inside that wait; its back-off must not hold the
// command up. The second poll's error comes while the dimmer's request is
// held at the controller; once that request is answered the command is
// acknowledged at once, not when the back-off ends.
TEST_F(GatewayLinkPoll, ABackOffDoesNotHoldUpACommandWaitingBeneathIt) {
  const json dimmer{{"id", 5}, {"name", "Dimmer"}, {"category", 2}, {"subcategory", 0}, {"level", "40"}};
  controller_.QueuePollJson(json{{"dataversion", 5}, {"loadtime", 6}, {"devices", json::array({dimmer})}}.dump());
  HttpTestReply busy = HttpTestReply::Text(500, "controller busy");
  busy.delay = 1500ms;  // time for the command to reach the controller first
  controller_.QueuePollReply(busy);
  controller_.SetActionReply(
      HttpTestReply::HoldThenAnswer(HttpTestReply::Text(200, R"({"u:ActionResponse": {"JobID": "7"}})")));
  Start();
  ASSERT_TRUE(stream_.WaitForKey("NewVera", {{"addr", "5"}})) << Transcript();
  ASSERT_TRUE(controller_.WaitForPolls(2)) << Transcript();
  ASSERT_TRUE(host_.Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "5"}, {"Valu", "60"}, {"PkID", "41"}})));
  ASSERT_TRUE(controller_.WaitForActions(1)) << Transcript();
  // The driver logs the error, then backs off, while the command waits.
  ASSERT_TRUE(stream_.WaitForLog("vera returns error code: 500: controller busy")) << Transcript();
  controller_.ReleaseHeld();
  const auto released = std::chrono::steady_clock::now();
  ASSERT_TRUE(stream_.WaitForKey("ACK", {{"PkID", "41"}})) << Transcript();
  EXPECT_LT(std::chrono::steady_clock::now() - released, 700ms) << "the acknowledgement waited for the back-off";
  // The back-off still spaces the requests.
  ASSERT_TRUE(controller_.WaitForPolls(3)) << Transcript();
  const auto polls = controller_.PollRequests();
  EXPECT_GE(polls[2].arrived - polls[1].arrived, 1500ms + 900ms);
}

struct Login {
  const char* name;
  void (FakeController::*require)(const std::string&, const std::string&);
};

void PrintTo(const Login& login, std::ostream* out) { *out << login.name; }

class GatewayLinkLogin : public GatewayLinkPoll, public ::testing::WithParamInterface<Login> {};

TEST_P(GatewayLinkLogin, CredentialsAnswerTheControllerAndAreNeverShown) {
  const std::string user = "ctrlUser7";
  const std::string password = "pw:Zq9:x";  // holds ":" like any other character
  (controller_.*GetParam().require)(user, password);
  controller_.QueuePollJson(R"({"model": "Edge", "version": "1.7"})");
  const std::string encoded = Base64Encode(user + ":" + password);
  Start(encoded);
  ASSERT_TRUE(stream_.WaitForLog("found vera Edge version 1.7")) << Transcript();
  ASSERT_TRUE(controller_.WaitForPolls(2)) << Transcript();
  EXPECT_TRUE(stream_.WaitForLog("vera is using a password", 0ms));
  for (const auto& line : Logs(AfterReady())) {
    EXPECT_EQ(line.text.find("Vera requests Password"), std::string::npos);
  }
  ExpectNowhere({encoded, user, "pw:Zq9", "Zq9:x"});
}

TEST_P(GatewayLinkLogin, WithoutCredentialsTheDemandIsLoggedAndRetried) {
  (controller_.*GetParam().require)("ctrlUser7", "secret");
  Start();
  for (int attempt = 0; attempt < 2; ++attempt) {
    ASSERT_TRUE(stream_.WaitForLog("Vera requests Password but none was set in the Preferences")) << Transcript();
    const auto refused = stream_.WaitForLog("vera returns error code: 401");
    ASSERT_TRUE(refused) << Transcript();
    EXPECT_EQ(refused->level, 4);
  }
  EXPECT_TRUE(controller_.PollRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, GatewayLinkLogin,
                         ::testing::Values(Login{"Basic", &FakeController::RequireBasicLogin},
                                           Login{"Digest", &FakeController::RequireDigestLogin}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayLinkPoll, AChangedPinCodeSendsOnToTheSlotAndNoCode) {
  // Records as controllers write them: slot, active, date added, date used,
  // code, name.
  const auto lock = [](const std::string& slot3, const std::string& slot4) {
    return json{{"devices", json::array({json{{"id", 25},
                                              {"name", "Front"},
                                              {"category", 7},
                                              {"locked", "1"},
                                              {"pincodes", "<VERSION=3>\t3,1,2013-08-12 23:30:56,," + slot3 +
                                                               ",Drew;\t4,1,2013-08-12 23:31:10,," + slot4 + ",Bert;"}}})}};
  };
  controller_.QueuePollJson(lock("8642", "1357").dump());
  controller_.QueuePollJson(lock("9999", "1357").dump());
  Start();
  const auto on = stream_.WaitForKey("ON", {{"addr", "25P3"}});
  ASSERT_TRUE(on) << Transcript();
  EXPECT_EQ(on->keys, (std::map<std::string, std::string>{{"mcmd", "ON"}, {"addr", "25P3"}}));
  ASSERT_TRUE(controller_.WaitForPolls(3)) << Transcript();
  for (const auto& packet : Units(AfterReady())) EXPECT_NE(packet.Key("addr"), "25P4") << Summary(packet);
  ExpectNowhere({"8642", "1357", "9999", "25PDrew", "25PBert"});
}

TEST_F(GatewayLinkPoll, AHugeDeviceKeepsTheHostFramingWhole) {
  const json big{{"id", 3}, {"name", "Lamp"}, {"category", 3}, {"status", "0"}, {"comment", std::string(70000, 'c')}};
  controller_.QueuePollJson(json{{"devices", json::array({big})}}.dump());
  controller_.QueuePollJson(R"({"devices": [{"id": 3, "status": "1"}]})");
  Start();
  ASSERT_TRUE(stream_.WaitForKey("ON", {{"addr", "3"}}, 10s)) << stream_.Error();
  EXPECT_TRUE(stream_.Error().empty()) << stream_.Error();
  for (const auto& packet : AfterReady()) EXPECT_TRUE(packet.problem.empty()) << Summary(packet);
}

}  // namespace
}  // namespace gatewaylink_test
