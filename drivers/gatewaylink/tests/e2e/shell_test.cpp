// The controller driver as a program: banner, host link, the driver's own
// commands and how it ends. The controller itself is unreachable here (a
// closed loopback port), which the driver survives by retrying.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/gatewaylink/tests/e2e/gatewaylink_e2e.h"
#include "tests/support/loopback.h"

namespace gatewaylink_test {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;


// The controller port is one where nothing listens.
std::vector<std::string> DriverArgs(const std::string& host_address, const std::string& host_port) {
  return GatewayLinkCommandLine(host_address, host_port, kUserPass, UnusedLoopbackPort());
}

class GatewayLinkShell : public GatewayLinkTest {
 protected:
  void Start(const std::string& first = "IP") { StartDriver({kUserPass, UnusedLoopbackPort(), first, false}); }
};

// A command line short of the credentials' position, whatever it holds:
// only the missing position is named, and no connection is tried.
TEST(GatewayLinkBanner, AShortCommandLineNamesOnlyTheMissingPosition) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"IP", "127.0.0.1", "20300"},
      {"IP", "127.0.0.1", "20300", "e2e"},
  };
  for (const auto& arguments : lines) {
    std::vector<std::string> line{ProgramPath("gatewaylink")};
    line.insert(line.end(), arguments.begin(), arguments.end());
    DriverProcess driver(line);
    EXPECT_EQ(driver.WaitForExit(), 1) << arguments.size() << " arguments";
    EXPECT_EQ(driver.Output(), "the command line has no position 5\n") << arguments.size() << " arguments";
  }
}

TEST_F(GatewayLinkShell, GreetsWithTagAndConnectionIdThenLogsConnecting) {
  Start();
  EXPECT_EQ(launched_.Greeting(), std::string("Vera:") + kConnectionId);
  const auto connecting = stream_.WaitForLog("Vera PNX connecting...");
  ASSERT_TRUE(connecting);
  EXPECT_EQ(connecting->kind, 'L');
  EXPECT_EQ(connecting->level, 2);
  const auto ready = stream_.WaitForLog("Vera Quillard driver ready! v 1.4 (build 019) 11/29/2015");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->kind, 'J');
  EXPECT_EQ(ready->Key("Valu"), "2");
}

TEST_F(GatewayLinkShell, HostQuitEndsWithTheSecondQuitLine) {
  Start();
  ASSERT_TRUE(stream_.WaitForLog("driver ready"));
  ASSERT_TRUE(host_.Send(EncodeCcm('Q')));  // delivered as "P", like the host's ping
  EXPECT_TRUE(stream_.WaitForLog("The Vera pnx has been asked to quit. (2)"));
  EXPECT_EQ(driver_->WaitForExit(), 0);
}

TEST_F(GatewayLinkShell, DebugCommandTogglesAndPacketsMayShareOrSplitWrites) {
  Start();
  ASSERT_TRUE(stream_.WaitForLog("driver ready"));
  // Two packets in one write.
  ASSERT_TRUE(host_.Send(EncodeCcm('D') + EncodeCcm('D')));
  const auto on = stream_.WaitForLog("DEBUG MODE ON");
  ASSERT_TRUE(on);
  EXPECT_EQ(on->Key("Valu"), "4");
  EXPECT_TRUE(stream_.WaitForLog("DEBUG MODE OFF"));
  // One packet split across writes: dispatched once, when complete.
  const std::string packet = EncodeCcm('D');
  ASSERT_TRUE(host_.Send(packet.substr(0, 1)));
  ASSERT_FALSE(stream_.WaitForLog("DEBUG MODE", 200ms));
  ASSERT_TRUE(host_.Send(packet.substr(1, 6)));
  ASSERT_FALSE(stream_.WaitForLog("DEBUG MODE", 200ms));
  ASSERT_TRUE(host_.Send(packet.substr(7)));
  EXPECT_TRUE(stream_.WaitForLog("DEBUG MODE ON"));
}

TEST_F(GatewayLinkShell, ZeroLengthPacketsAreDroppedAndTheLinkGoesOn) {
  Start();
  ASSERT_TRUE(stream_.WaitForLog("driver ready"));
  // A common packet with length byte 0, then a key/value packet whose length
  // field is 2: neither may wedge the framing.
  ASSERT_TRUE(host_.Send(std::string("X\0abc", 5)));
  EXPECT_TRUE(stream_.WaitForLog("vera: Received malformed packet from host"));
  ASSERT_TRUE(host_.Send(std::string("J\x02\x00\x80zzzz", 8)));
  EXPECT_TRUE(stream_.WaitForLog("vera: unable to parse multipacket"));
  ASSERT_TRUE(host_.Send(EncodeCcm('D')));
  EXPECT_TRUE(stream_.WaitForLog("DEBUG MODE ON"));
}

TEST_F(GatewayLinkShell, UnknownUnitCommandIsRefusedWithItsNameAndNotAcknowledged) {
  Start();
  ASSERT_TRUE(stream_.WaitForLog("driver ready"));
  ASSERT_TRUE(host_.Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "99999"}, {"PkID", "17"}})));
  const auto refused = stream_.WaitForLog("error handling command (ON)");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Key("Valu"), "4");
  EXPECT_FALSE(stream_.WaitForKey("ACK", {}, 300ms));
}

TEST_F(GatewayLinkShell, FirstArgumentOtherThanIpStartsNoPoll) {
  Start("serial");  // not "IP": no poll starts, the driver drains and ends
  EXPECT_EQ(driver_->WaitForExit(), 0);
  EXPECT_FALSE(stream_.WaitForLog("driver ready", 100ms));
}

TEST_F(GatewayLinkShell, HostClosingTheLinkEndsTheDriver) {
  Start();
  ASSERT_TRUE(stream_.WaitForLog("driver ready"));
  host_.CloseClient();
  EXPECT_EQ(driver_->WaitForExit(), 0);
  EXPECT_NE(driver_->Output().find("\rQuillard Pipe Error\r\n"), std::string::npos) << driver_->Output();
}

TEST(GatewayLinkDefaults, EmptyAddressAndPortZeroMeanLocalPort20300) {
  FakeHost host(20300);
  if (!host.IsListening()) GTEST_SKIP() << "port 20300 is in use on this machine";
  DriverProcess driver(DriverArgs("", "0"));
  ASSERT_TRUE(host.Accept());
  EXPECT_EQ(host.ReadGreeting(), std::string("Vera:") + kConnectionId);
}

TEST(GatewayLinkDefaults, NoHostPrintsTheTimeoutLine) {
  // 15 seconds of waiting is the driver's rule; the test allows for it.
  DriverProcess driver(DriverArgs("127.0.0.1", std::to_string(UnusedLoopbackPort())));
  EXPECT_EQ(driver.WaitForExit(25s), 0);
  EXPECT_NE(driver.Output().find("Vera: Timeout waiting for answer from Quillard\r"), std::string::npos);
}

}  // namespace
}  // namespace gatewaylink_test
