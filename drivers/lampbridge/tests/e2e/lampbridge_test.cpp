// lampbridge end to end: the program against a fake host and a fake bridge
// on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/driver_launch.h"
#include "tests/support/fake_bridge.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_endings.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kLight =
    R"({"type":"Extended color light","name":"lamp","state":{"on":true,"bri":254,"hue":10000,"sat":200,)"
    R"("xy":[0.3,0.3],"ct":300,"colormode":"xy","reachable":true}})";

class LampbridgeTest : public ::testing::Test {
 protected:
  // The command line up to the user name; the bridge address and port follow.
  std::vector<std::string> Line(const std::string& first = "IP", const std::string& user = "") const {
    return {ProgramPath("lampbridge"),    first, "127.0.0.1",
            std::to_string(host_.Port()), "e2e", user.empty() ? bridge_.User() : user};
  }

  void Start(const std::vector<std::string>& line) {
    ASSERT_TRUE(launched_.Start(line, "PhillipsHue:e2e"));
    driver_ = &launched_.Process();
  }

  // Starts with lights 1, 2 and 5 and waits for their first reports.
  void StartWithLights(const std::vector<std::string>& extra = {}) {
    for (int number : {1, 2, 5}) bridge_.SetLight(number, kLight);
    auto line = Line();
    line.insert(line.end(), extra.begin(), extra.end());
    line.push_back("127.0.0.1");
    line.push_back(std::to_string(bridge_.Port()));
    Start(line);
    for (const std::string addr : {"1", "2", "5"}) {
      ASSERT_TRUE(packets_.WaitForKey("SetValue", {{"addr", addr}, {"UpDt", "True"}})) << "light " << addr;
    }
  }

  std::string Transcript() {
    std::string lines;
    for (const auto& packet : packets_.Pump()) lines += "  " + Describe(packet) + "\n";
    return lines + "driver output: " + Printable(driver_ ? driver_->Output() + driver_->Errors() : "") + "\n";
  }

  void Send(const std::string& bytes) { ASSERT_TRUE(host_.Send(bytes)); }

  void ExpectLog(const std::string& text, int level, std::chrono::milliseconds timeout = 5s) {
    const auto log = packets_.WaitForLog(text, timeout);
    ASSERT_TRUE(log) << "no log \"" << text << "\"; got:\n" << Transcript();
    EXPECT_EQ(log->level, level) << text;
  }

  void Quit() {
    Send(EncodeCcm('Q'));
    ExpectLog("The Phillips Hue Bridge pnx has been asked to quit. (", 2);
    EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
  }

  // Packets with this mcmd and PkID received so far.
  size_t PacketsWith(const std::string& mcmd, const std::string& pkid) {
    size_t count = 0;
    for (const auto& packet : packets_.Pump()) count += packet.Key("mcmd") == mcmd && packet.Key("PkID") == pkid;
    return count;
  }

  std::vector<HttpRequest> RequestsFor(const std::string& method, const std::string& prefix) {
    return Matching(bridge_.Server().Requests(), method, prefix);
  }

  static std::vector<HttpRequest> Matching(const std::vector<HttpRequest>& requests, const std::string& method,
                                           const std::string& prefix) {
    std::vector<HttpRequest> found;
    for (const auto& request : requests) {
      if (request.method == method && request.target.compare(0, prefix.size(), prefix) == 0) found.push_back(request);
    }
    return found;
  }

  LaunchedDriver launched_;
  FakeHost& host_ = launched_.Host();
  HostPacketStream& packets_ = launched_.Stream();
  FakeBridge bridge_;
  DriverProcess* driver_ = nullptr;
};

TEST_F(LampbridgeTest, StartUpReportsEveryLightAndTheZigbeeChannel) {
  StartWithLights();
  ExpectLog("Phillips Hue Bridge Interface version 4 (build 009) connecting...", 2);
  ExpectLog("Connecting to Hue Bridge at: 127.0.0.1...", 1);
  const auto channel = packets_.WaitForKey("SetValue", {{"addr", "zigbeechannel"}});
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->Key("Valu"), "15");
  EXPECT_EQ(channel->Key("UpDt"), "True");
  const auto scan = bridge_.Server().Requests().at(0);
  EXPECT_EQ(scan.method, "GET");
  EXPECT_EQ(scan.target, bridge_.Path());
  Quit();
  size_t channels = 0;
  for (const auto& packet : packets_.Pump()) channels += packet.Key("addr") == "zigbeechannel";
  EXPECT_EQ(channels, 1u);
}

TEST_F(LampbridgeTest, PollsTheLightsInTurn) {
  StartWithLights();
  const std::string prefix = bridge_.Path("/lights/");
  ASSERT_TRUE(bridge_.Server().WaitForRequests(
      [&](const std::vector<HttpRequest>& requests) { return Matching(requests, "GET", prefix).size() >= 6; }, 10s));
  std::vector<std::string> polled;
  for (const auto& request : RequestsFor("GET", prefix)) polled.push_back(request.target.substr(prefix.size()));
  polled.resize(6);
  EXPECT_EQ(polled, (std::vector<std::string>{"2", "5", "1", "2", "5", "1"}));
  Quit();
}

TEST_F(LampbridgeTest, SetValueChangesTheLightAndIsAcknowledged) {
  StartWithLights({"ignored"});  // the bridge is counted from the end of the line
  Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "1"}, {"Valu", "50"}, {"PkID", "77"}}));
  const auto put = bridge_.Server().WaitForRequest([](const HttpRequest& r) { return r.method == "PUT"; });
  ASSERT_TRUE(put);
  EXPECT_EQ(put->target, bridge_.Path("/lights/1/state"));
  EXPECT_EQ(put->body, R"({"on":true,"bri":127,"xy":[0.3,0.3]})");
  EXPECT_TRUE(packets_.WaitForKey("ACK", {{"PkID", "77"}}));
  Quit();
}

TEST_F(LampbridgeTest, UnknownLightIsLoggedAndNotAcknowledged) {
  StartWithLights();
  Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "7"}, {"PkID", "5"}}));
  Send(EncodeKeyValue({{"mcmd", "Qery"}, {"addr", "1"}, {"PkID", "6"}}));
  ExpectLog("the hue bridge doesn't know about a light at address (7)", 4);
  ExpectLog("hue lights in index:  (1) (2) (5)", 4);
  ASSERT_TRUE(packets_.WaitForKey("ACK", {{"PkID", "6"}}));
  EXPECT_EQ(PacketsWith("ACK", "5"), 0u);
  EXPECT_TRUE(RequestsFor("PUT", "/").empty());
  Quit();
}

TEST_F(LampbridgeTest, CommandTheBridgeRefusesIsLoggedAndNotAcknowledged) {
  StartWithLights();
  const std::string refusal = FakeBridge::ErrorArray(201, "/lights/2/state/bri", "parameter, bri, is not modifiable.");
  bridge_.Script("PUT", bridge_.Path("/lights/2/state"), HttpReply::Json(200, refusal));
  Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "2"}, {"Valu", "30"}, {"PkID", "8"}}));
  Send(EncodeKeyValue({{"mcmd", "Qery"}, {"addr", "2"}, {"PkID", "9"}}));
  ExpectLog(refusal, 4);
  ASSERT_TRUE(packets_.WaitForKey("ACK", {{"PkID", "9"}}));
  EXPECT_EQ(PacketsWith("ACK", "8"), 0u);
  Quit();
}

TEST_F(LampbridgeTest, BridgeThatNeverAnswersTimesOut) {
  StartWithLights();
  bridge_.HoldEverything();
  ASSERT_TRUE(bridge_.Server().WaitForHeld(1));
  const auto held_at = Clock::now();
  ExpectLog("a network error occurred connecting to the Hue Bridge (28) ", 4, 20s);
  EXPECT_GE(Clock::now() - held_at, 9s) << "the request gave up before its time-out";
  Quit();
}

// No host packet is handled while a bridge request blocks, but the driver
// does not wait out the request's time-out to end: a quit or ping, or the
// host going away, ends the request and the driver at once, and nothing
// more is asked of the bridge.
TEST_F(LampbridgeTest, TheDriverEndsAtOnceWhileABridgeRequestHangs) {
  for (const HostEnding& c : HostEndings()) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    FakeBridge bridge;
    bridge.SetLight(1, kLight);
    DriverProcess driver({ProgramPath("lampbridge"), "IP", "127.0.0.1", std::to_string(host.Port()), "gone",
                          bridge.User(), "127.0.0.1", std::to_string(bridge.Port())});
    ASSERT_TRUE(host.Accept());
    ASSERT_EQ(host.ReadGreeting(), "PhillipsHue:gone");
    HostPacketStream stream{host};
    ASSERT_TRUE(stream.WaitForKey("SetValue", {{"addr", "1"}, {"UpDt", "True"}}));
    bridge.HoldEverything();
    ASSERT_TRUE(bridge.Server().WaitForHeld(1));
    // Commands wait in line behind the hanging request.
    ASSERT_TRUE(host.Send(EncodeKeyValue({{"mcmd", "OFF"}, {"addr", "1"}, {"PkID", "1"}})));
    ASSERT_TRUE(host.Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "1"}, {"PkID", "2"}})));
    const size_t requests = bridge.Server().Requests().size();

    const auto ended = Clock::now();
    ASSERT_TRUE(c.end(host));
    // About a second of that is the drain that lets queued output out.
    ExpectEndedWithin(c, host, driver, ended, 2500ms);
    EXPECT_EQ(bridge.Server().Requests().size(), requests) << "a request started after the end";
  }
}

// Commands that wait behind a held request: short ones meet the bound in
// number first, long ones (a key the driver does not read, kept in the
// waiting packet all the same) the bound in bytes.
struct BacklogCase {
  const char* name;
  size_t dataBytes;
};
void PrintTo(const BacklogCase& c, std::ostream* out) { *out << c.name; }
class LampbridgeBacklogTest : public LampbridgeTest, public ::testing::WithParamInterface<BacklogCase> {};

// While the bridge holds one command's request the host's next commands
// wait for it; past 4,096 waiting, or past 4 MB of them, each further one
// is refused as it arrives, with a level-4 line, rather than carried out
// minutes or hours later. The quit behind them still ends the driver.
TEST_P(LampbridgeBacklogTest, CommandsPastTheBoundOnWaitingOnesAreRefusedAtOnce) {
  constexpr int kPast = 3;
  const std::string kRefusal = "too many commands wait for the Hue Bridge; this one is not carried out";
  const auto command = [&](int n) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"mcmd", "ON"}, {"addr", "2"}, {"PkID", std::to_string(100'000 + n)}};
    if (GetParam().dataBytes > 0) entries.emplace_back("DATA", std::string(GetParam().dataBytes, 'd'));
    return EncodeKeyValue(entries);
  };
  const int kept = static_cast<int>(std::min<size_t>(4096, (size_t{4} << 20) / command(0).size()));
  bridge_.Script("PUT", bridge_.Path("/lights/1/state"), HttpTestReply::Hold());
  StartWithLights();
  Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "1"}, {"PkID", "1"}}));
  ASSERT_TRUE(bridge_.Server().WaitForHeld(1));

  std::string backlog;
  for (int n = 0; n < kept + kPast; ++n) backlog += command(n);
  Send(backlog);
  const auto refusals = [&] {
    int count = 0;
    for (const auto& packet : packets_.Pump()) count += packet.IsLog() && packet.text == kRefusal && packet.level == 4;
    return count;
  };
  // Within half the held request's ten-second time-out, before it lets
  // anything else happen (4 MB cross the host link first).
  EXPECT_TRUE(host_.WaitUntil([&] { return refusals() >= kPast; }, 5s)) << "refused: " << refusals();
  EXPECT_EQ(RequestsFor("PUT", bridge_.Path("/lights/2/state")).size(), 0u);
  Quit();
  EXPECT_EQ(refusals(), kPast);
  EXPECT_EQ(RequestsFor("PUT", bridge_.Path("/lights/2/state")).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, LampbridgeBacklogTest,
                         ::testing::Values(BacklogCase{"Short", 0}, BacklogCase{"Of60KB", 60'000}),
                         [](const ::testing::TestParamInfo<BacklogCase>& info) { return std::string(info.param.name); });

// The bridge reads a state change on a kept connection and closes it
// without a byte of answer: an alert flashes the lamp once more each time
// the bridge gets it, so it must reach the bridge once however it fails.
TEST_F(LampbridgeTest, AnAlertDroppedUnansweredIsNotSentAgain) {
  constexpr int kAlerts = 4;
  StartWithLights();
  bridge_.Script("PUT", bridge_.Path("/lights/2/state"), HttpReply::Close());
  for (int i = 0; i < kAlerts; ++i) {
    // A level first leaves a kept connection behind.
    const std::string level = std::to_string(100 + i);
    Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "1"}, {"Valu", "50"}, {"PkID", level}}));
    ASSERT_TRUE(packets_.WaitForKey("ACK", {{"PkID", level}})) << Transcript();
    Send(EncodeKeyValue({{"mcmd", "blink"}, {"addr", "2"}, {"Rate", "select"}, {"PkID", std::to_string(i)}}));
    ExpectLog("a network error occurred connecting to the Hue Bridge (52) ", 4);
  }
  const auto alerts = RequestsFor("PUT", bridge_.Path("/lights/2/state"));
  EXPECT_EQ(alerts.size(), static_cast<size_t>(kAlerts));
  for (const auto& alert : alerts) EXPECT_EQ(alert.body, R"({"alert":"select"})");
  Quit();
}

// A command the bridge refuses with an error status: the line names the
// status and what the bridge said of it, and the command is not
// acknowledged.
TEST_F(LampbridgeTest, ARefusalStatusIsLoggedWithTheBridgesDescription) {
  StartWithLights();
  const std::string refusal = FakeBridge::ErrorArray(3, "/lights/2/state", "resource, /lights/2/state, not available");
  bridge_.Script("PUT", bridge_.Path("/lights/2/state"), HttpReply::Json(404, refusal));
  Send(EncodeKeyValue({{"mcmd", "OFF"}, {"addr", "2"}, {"PkID", "8"}}));
  ExpectLog("the Hue Bridge refused the command with HTTP status 404: resource, /lights/2/state, not available", 4);
  Send(EncodeKeyValue({{"mcmd", "Qery"}, {"addr", "2"}, {"PkID", "9"}}));
  ASSERT_TRUE(packets_.WaitForKey("ACK", {{"PkID", "9"}}));
  EXPECT_EQ(PacketsWith("ACK", "8"), 0u);
  Quit();
}

TEST_F(LampbridgeTest, FirstArgumentOtherThanIpEndsWithoutContactingTheBridge) {
  auto line = Line("/dev/ttyS0");
  line.push_back("127.0.0.1");
  line.push_back(std::to_string(bridge_.Port()));
  Start(line);
  ExpectLog("Hue Bridge only operate on IP connections, not local serial ports. Please check your configuration.", 4);
  EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
  EXPECT_TRUE(bridge_.Server().Requests().empty());
}

TEST_F(LampbridgeTest, BridgeSettingsThatWouldChangeTheRequestAreRefused) {
  struct Case {
    std::string address;
    std::string user;
    std::string line;
  };
  const Case cases[] = {
      {"127.0.0.1/api/other#", "", "Hue Bridge address must be a host name or an IP address"},
      {"user@127.0.0.1", "", "Hue Bridge address must be a host name or an IP address"},
      {"127.0.0.1", "x/../../config?", "Hue Bridge user name may hold only letters, digits, '-' and '_'"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    HostPacketStream packets(host);
    auto line = Line("IP", c.user);
    line[3] = std::to_string(host.Port());
    line.push_back(c.address);
    line.push_back(std::to_string(bridge_.Port()));
    DriverProcess driver(line);
    ASSERT_TRUE(host.Accept());
    ASSERT_EQ(host.ReadGreeting(), "PhillipsHue:e2e");
    const auto log = packets.WaitForLog(c.line);
    ASSERT_TRUE(log) << c.address << " " << c.user;
    EXPECT_EQ(log->level, 4);
    if (!c.user.empty()) {
      EXPECT_EQ(log->text.find(c.user), std::string::npos) << "the user name is not echoed";
    }
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(0));
  }
  EXPECT_TRUE(bridge_.Server().Requests().empty());
}

}  // namespace
}  // namespace testsupport
