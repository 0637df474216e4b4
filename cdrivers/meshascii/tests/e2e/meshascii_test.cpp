// meshascii end to end: the program against a fake host and a fake Vizia
// interface, on a pseudo-terminal and over loopback TCP with the same test
// bodies.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdrivers/meshascii/tests/fake_interface.h"
#include "cdrivers/meshascii/tests/host_report.h"
#include "tests/support/c_host_checks.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"
#include "tests/support/loopback.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

const std::string kTag = "viziazwave: ";
// The two good replies in the order the driver expects them. Confirm writes the same bytes; this
// constant is for tests that send more in the same write or answer a poll already matched by
// WaitForLine.
const std::string kAcks = "<E000\r\n<X000\r\n";

std::string Log(const std::string& text) { return kTag + text; }

using meshascii_test::Report;

// Builds a host command packet for one node. The level matters for 'A' alone; on, off and query
// leave it at 0.
std::string Command(std::uint8_t command, std::uint8_t node, std::uint8_t level = 0) {
  CHostFields fields;
  fields.command = command;
  fields.unit = node;
  fields.level = level;
  return EncodeCHostPacket(fields);
}

// An echo keeps the kind 'X' of the command it answers, while level reports are of kind 'Z', so a
// test can wait for one without mistaking the other for it.
bool IsEcho(const CPacket& packet) { return packet.kind == 'X'; }
bool IsReport(const CPacket& packet) { return packet.kind == 'Z'; }

class MeshasciiTest : public ::testing::TestWithParam<Transport> {
 protected:
  // The interface has to exist before Start, which puts its device name or its port on the
  // driver's command line.
  MeshasciiTest() : interface_(MakeFakeInterface(GetParam())) {}

  // Starts the driver with polling period `polling` and waits for "Ready !".
  // Unless the interface is to stay silent, it sends a stray line right
  // after it was opened, which the driver's start-up flush drops.
  void Start(const std::string& polling = "0", bool silentStart = false) {
    // Argument order: device, host address, host port, name, polling period. Over TCP the
    // interface's address and port follow; on the pseudo-terminal nothing does.
    std::vector<std::string> line = {ProgramPath("meshascii"), interface_->DeviceArgument(), "127.0.0.1",
                                     std::to_string(host_.Port()), "zwave", polling};
    for (const auto& argument : interface_->TrailingArguments()) line.push_back(argument);
    driver_ = std::make_unique<DriverProcess>(line);
    // The driver connects to the host and greets it before it opens the interface, so the waits
    // follow that order.
    ASSERT_TRUE(host_.Accept()) << driver_->Output();
    ASSERT_EQ(host_.ReadGreeting(), "Hello from viziazwave: zwave");
    ASSERT_TRUE(interface_->WaitUntilOpened());
    if (!silentStart) {
      // If this line were not dropped, it would be node 1's first level and use up transaction 0,
      // and the tests that expect 0 in their first report would fail.
      ASSERT_TRUE(interface_->Write("<N001L001\r\n"));
    }
    // Tests may write status lines only from here on; anything sent earlier could still fall to
    // the start-up flush.
    ASSERT_TRUE(packets_.WaitForLog(Log("Ready !"))) << packets_.Transcript() << driver_->Output();
  }

  // ASSERT_TRUE needs a function that returns void, and on failure it leaves just this helper: the
  // failure is recorded, but the test body goes on.
  void Send(const std::string& packet) { ASSERT_TRUE(host_.Send(packet)); }

  void ExpectLog(const std::string& text, int level) { ASSERT_TRUE(HostGotLog(packets_, Log(text), level)); }

  // The driver may spend ten seconds waiting for a reply before it echoes, so the limit has to be
  // longer than that.
  std::optional<CPacket> NextEcho() { return packets_.WaitFor(IsEcho, 15s); }
  std::optional<CPacket> NextReport() { return packets_.WaitFor(IsReport); }

  // Has to be the last step of a test, since the driver process has ended when it returns.
  void Quit() {
    Send(EncodeCCcm('Q'));
    EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
  }

  // The order matters: packets_ is built on host_, and driver_, declared last, is destroyed first,
  // while the host and the interface it talks to still exist.
  FakeHost host_;
  CPacketStream packets_{host_};
  std::unique_ptr<FakeInterface> interface_;
  std::unique_ptr<DriverProcess> driver_;
};

TEST_P(MeshasciiTest, HostCommandsAreConfirmedByBothRepliesAndEchoed) {
  Start();
  struct Case {
    std::string packet;
    std::string line;
  };
  const Case cases[] = {
      {Command('2', 5), ">N5,ON\r"},
      {Command('3', 5), ">N5,OFF\r"},
      {Command('A', 12, 40), ">N12,L40\r"},
      {Command('F', 3), ">?N3\r"},
  };
  for (const auto& c : cases) {
    Send(c.packet);
    ASSERT_TRUE(interface_->Confirm(c.line)) << interface_->Received();
    const auto echo = NextEcho();
    ASSERT_TRUE(echo) << packets_.Transcript();
    // The echo is the packet as sent with byte 7 replaced by the result, which is 0 once both
    // replies were good.
    std::string expected = c.packet;
    expected[7] = '\0';
    EXPECT_EQ(echo->raw, expected) << c.line;
  }
  Quit();
}

TEST_P(MeshasciiTest, WrongReplyGivesSevenInTheEcho) {
  Start();
  // The "FAILED ACK !" text needs debug mode: the in-process test of the same reply leaves the
  // mode alone and expects no log.
  Send(EncodeCCcm('D'));
  ExpectLog("Entering Debug Mode", 2);
  Send(Command('2', 8));
  ASSERT_TRUE(interface_->WaitForLine(">N8,ON\r"));
  // A first reply other than "<E000" ends the wait at once with 7; no second reply is sent here.
  ASSERT_TRUE(interface_->Write("<E001\r\n"));
  ExpectLog("FAILED ACK !", 4);
  const auto echo = NextEcho();
  ASSERT_TRUE(echo) << packets_.Transcript();
  EXPECT_EQ(echo->Byte(7), 7);
  Quit();
}

TEST_P(MeshasciiTest, StatusLinesAreReportedOnlyWhenTheLevelChanges) {
  Start();
  ASSERT_TRUE(interface_->Write("<N007L255\r\n"));
  auto report = NextReport();
  ASSERT_TRUE(report) << packets_.Transcript();
  // Level 255 reaches the host as 100, with 'D' for on. Transaction numbers start at 0.
  EXPECT_EQ(report->raw, Report('D', 0, 7, 100));
  // The repeated 255 gives no report and takes no transaction number, so the change to 0 is
  // reported as 'E' with number 1.
  ASSERT_TRUE(interface_->Write("<N007L255\r\n<N007L000\r\n"));
  report = NextReport();
  ASSERT_TRUE(report) << packets_.Transcript();
  EXPECT_EQ(report->raw, Report('E', 1, 7, 0));
  Quit();
}

TEST_P(MeshasciiTest, NodeLimitsAndHostileLinesAreLoggedAndDropped) {
  Start();
  // 128 is the highest node that is reported; 129 below is the first one refused.
  ASSERT_TRUE(interface_->Write("<N128L010\r\n"));
  auto report = NextReport();
  ASSERT_TRUE(report) << packets_.Transcript();
  EXPECT_EQ(report->raw, Report('D', 0, 128, 10));

  ASSERT_TRUE(interface_->Write("<N129L010\r\n"));
  ExpectLog("NODE ID received greater than 128", 4);
  ASSERT_TRUE(interface_->Write("<N7\r\n"));
  ExpectLog("Status line too short, ignored: <N7", 4);
  ASSERT_TRUE(interface_->Write("<N0A7L255\r\n"));
  ExpectLog("Status line without a node number, ignored: <N0A7L255", 4);
  ASSERT_TRUE(interface_->Write("<N007L2x5\r\n"));
  ExpectLog("Status line without a level, ignored: <N007L2x5", 4);
  // 85 characters without a line end are already too many: the log comes before the line is
  // finished.
  ASSERT_TRUE(interface_->Write(std::string(85, '#')));
  ExpectLog("Oversized packet received, ignored.", 4);
  // The tail of the oversized line is dropped with it; the next line counts.
  ASSERT_TRUE(interface_->Write("###\n<N009L050\r\n"));
  report = NextReport();
  ASSERT_TRUE(report) << packets_.Transcript();
  // Transaction 1 shows that none of the dropped lines was reported: node 128 used number 0 and
  // this is the next one.
  EXPECT_EQ(report->raw, Report('D', 1, 9, 50));
  Quit();
}

TEST_P(MeshasciiTest, NodeOutsideZWaveIsRefusedAndNothingIsSent) {
  Start();
  Send(Command('2', 0));
  ExpectLog(" Node 0 is out of range--No Action", 4);
  const auto echo = NextEcho();
  ASSERT_TRUE(echo) << packets_.Transcript();
  // 3 in byte 7 marks a command refused before anything was written, as opposed to 6 for no reply
  // and 7 for a wrong one.
  EXPECT_EQ(echo->Byte(7), 3);
  // The next command is the first thing the interface sees.
  Send(Command('3', 4));
  // Confirm compares everything received so far with this line, so a single byte sent for node 0
  // would make it fail.
  ASSERT_TRUE(interface_->Confirm(">N4,OFF\r")) << interface_->Received();
  ASSERT_TRUE(NextEcho());
  Quit();
}

TEST_P(MeshasciiTest, SilentLinkIsPolledAfterTheGivenSeconds) {
  Start("1");
  // The poll is a query without a node number, unlike the ">?N3" of a host command.
  ASSERT_TRUE(interface_->WaitForLine(">?N\r", 5s)) << interface_->Received();
  // The status line travels in the same write as the replies, so the driver must keep what follows
  // them.
  ASSERT_TRUE(interface_->Write(kAcks + "<N002L010\r\n"));
  const auto report = NextReport();
  ASSERT_TRUE(report) << packets_.Transcript();
  EXPECT_EQ(report->raw, Report('D', 0, 2, 10));
  // And again after the next silent second.
  ASSERT_TRUE(interface_->WaitForLine(">?N\r", 5s)) << interface_->Received();
  ASSERT_TRUE(interface_->Write(kAcks));
  Quit();
}

TEST_P(MeshasciiTest, PollingFollowsTheHost) {
  Start();
  // The third data byte is the period in seconds, here 1. The length is given because the stop
  // request below ends in a zero byte, which a plain C string would lose.
  Send(EncodeCCcm('l', std::string("00\x01", 3)));
  ExpectLog("Polling has been started at requested rate", 2);
  // Answering the poll ends the driver's wait for replies; left unanswered, it could hold up the
  // stop request for ten seconds.
  ASSERT_TRUE(interface_->Confirm(">?N\r")) << interface_->Received();
  Send(EncodeCCcm('l', std::string("00\0", 3)));
  ExpectLog("Polling will be stopped", 2);
  Quit();
}

TEST_P(MeshasciiTest, RawLineReachesTheInterface) {
  Start();
  // The first byte is the count, 7 for ">N6,L10". The carriage return the interface sees is the
  // one that closes the packet.
  Send(EncodeCCcm('X', "\x07>N6,L10"));
  ASSERT_TRUE(interface_->Confirm(">N6,L10\r")) << interface_->Received();
  // Raw lines are not echoed: the next packet is the log of the next CCM.
  Send(EncodeCCcm('R'));
  ExpectLog("Not implemented Clear ZW EEPROM memory", 2);
  // No waiting is needed: the log above came from a later packet, so an echo of the raw line would
  // have arrived before it.
  EXPECT_FALSE(packets_.WaitFor(IsEcho, 0ms));
  Quit();
}

TEST_P(MeshasciiTest, QuitLogsAndEnds) {
  Start();
  Send(EncodeCCcm('Q'));
  // The text starts with a blank of its own after the one that ends kTag, so the host sees two.
  ExpectLog(" service function has been asked to quit.", 2);
  EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
}

TEST_P(MeshasciiTest, HostClosingEndsTheDriver) {
  Start();
  // Losing the host counts as a normal end, with the same status 0 as a quit request.
  host_.CloseClient();
  EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
}

TEST_P(MeshasciiTest, InterfaceGoingAwayEndsTheDriver) {
  // With a silent start the interface has sent nothing, so the end of its stream is all the driver
  // reads from it.
  Start("0", true);
  interface_->Hangup();
  ExpectLog("Quitting. Unspecified response from port drivers.", 4);
  EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
}

// Runs each TEST_P body once per transport. The names become part of the test names, so they must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transports, MeshasciiTest, ::testing::Values(Transport::kSerial, Transport::kTcp),
                         [](const auto& info) { return TransportName(info.param); });

// The one test that waits out the whole reply time: ten seconds without a
// reply give 6 in the echo.
TEST(MeshasciiNoReplyTest, SilentInterfaceGivesSixAfterTheWait) {
  FakeHost host;
  CPacketStream packets(host);
  auto interface = MakeFakeInterface(Transport::kTcp);
  // Built by hand, as the fixture's Start does not serve a plain TEST. Index 1 of the trailing
  // arguments is the port, which only the TCP interface has.
  DriverProcess driver({ProgramPath("meshascii"), "IP", "127.0.0.1", std::to_string(host.Port()), "z", "0",
                        "127.0.0.1", interface->TrailingArguments()[1]});
  ASSERT_TRUE(host.Accept());
  EXPECT_EQ(host.ReadGreeting(), "Hello from viziazwave: z");
  ASSERT_TRUE(interface->WaitUntilOpened());
  ASSERT_TRUE(interface->Write("\r\n"));
  ASSERT_TRUE(packets.WaitForLog(Log("Ready !"))) << packets.Transcript();
  ASSERT_TRUE(host.Send(Command('2', 5)));
  ASSERT_TRUE(interface->WaitForLine(">N5,ON\r"));
  // 15 seconds leave a margin over the ten the driver waits. Once this log is there the wait is
  // over, so the echo needs no longer limit.
  ASSERT_TRUE(packets.WaitForLog(Log("Too long waiting for controller response"), 15s)) << packets.Transcript();
  const auto echo = packets.WaitFor(IsEcho);
  ASSERT_TRUE(echo) << packets.Transcript();
  EXPECT_EQ(echo->Byte(7), 6);
  ASSERT_TRUE(host.Send(EncodeCCcm('Q')));
  EXPECT_EQ(driver.WaitForExit(), std::optional<int>(0));
}

TEST(MeshasciiStartTest, BannerAndArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  };
  // No arguments at all print the banner and count as success; one to four are an error. The last
  // case has all five, but nobody listens at the host port.
  const Case cases[] = {
      {{}, "Vizia PNX version 1.0\r", 0},
      {{"ttyS0"}, "Not enough arguments.  I give up. \n", 1},
      {{"ttyS0", "127.0.0.1"}, "Not enough arguments.  I give up. \n", 1},
      // The polling period is not optional.
      {{"IP", "127.0.0.1", "20300", "z"}, "Not enough arguments.  I give up. \n", 1},
      {{"ttyS0", "127.0.0.1", std::to_string(UnusedLoopbackPort()), "z", "0"}, "Unable to open the socket.\n", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {ProgramPath("meshascii")};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    DriverProcess driver(line);
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(c.status));
    // The whole output is compared, so the lone carriage return of the banner and the blank before
    // the line feed count too.
    EXPECT_EQ(driver.Output(), c.output);
  }
}

TEST(MeshasciiStartTest, DeviceArgumentsThatCannotWorkEndWithStatusOne) {
  // Lives outside the loop so that its port goes on refusing connections until the last case has
  // run.
  TcpDevice refusing(TcpDevice::Mode::kRefuse);
  struct Case {
    std::vector<std::string> arguments;  // after the host address and port
    std::string log;
    std::string output;
  };
  // "5s" is refused for the period although that case also lacks the address and port, so the
  // period is checked first.
  const Case cases[] = {
      {{"IP", "z", "5s"}, "The polling period (argument 5) must be a number of seconds, 0 for none.", ""},
      {{"IP", "z", "5"}, "IP needs the Vizia's address and port (arguments 6 and 7).", ""},
      {{"IP", "z", "5", "127.0.0.1"}, "IP needs the Vizia's address and port (arguments 6 and 7).", ""},
      {{"IP", "z", "5", "", "1"}, "", "Unable to resolve the Vizia's address.\n"},
      {{"IP", "z", "5", "127.0.0.1", std::to_string(refusing.Port())}, "", "Unable to open a socket for the Vizia.\n"},
      {{"/dev/pnx-no-such-port", "z", "5"}, "Could not open the specified port", ""},
  };
  for (const auto& c : cases) {
    FakeHost host;
    CPacketStream packets(host);
    std::vector<std::string> line = {ProgramPath("meshascii"), c.arguments[0], "127.0.0.1",
                                     std::to_string(host.Port())};
    line.insert(line.end(), c.arguments.begin() + 1, c.arguments.end());
    DriverProcess driver(line);
    ASSERT_TRUE(host.Accept());
    EXPECT_EQ(host.ReadGreeting(), "Hello from viziazwave: z");
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(1)) << c.log << c.output;
    // Some failures are told to the host and others printed. An empty log is not checked, but an
    // empty output demands that nothing was printed.
    if (!c.log.empty()) {
      EXPECT_TRUE(packets.WaitForLog(Log(c.log), 1s)) << packets.Transcript();
    }
    EXPECT_EQ(driver.Output(), c.output);
  }
}

}  // namespace
}  // namespace testsupport
