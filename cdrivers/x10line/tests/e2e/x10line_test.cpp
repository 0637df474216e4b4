// x10line end to end: the program against a fake host and a fake Vosket
// interface, once on a pseudo-terminal and once over loopback TCP. The test
// plays the interface step by step: it acknowledges the start byte, checks
// the five command bytes and echoes them, or stays silent, or goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/driver_end.h"
#include "tests/support/c_host_checks.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/loopback.h"
#include "tests/support/tcp_device.h"
#include "tests/support/unaccepting_listener.h"

namespace testsupport {
namespace {

const std::string kTag = "Vosket: ";
const std::string kAck = "\x06\r";

std::string Command(char function, char house, char unit, std::uint8_t level = 0, std::uint8_t flags = 0) {
  CHostFields fields;
  fields.flags = flags;
  fields.command = static_cast<std::uint8_t>(function);
  fields.house = static_cast<std::uint8_t>(house);
  fields.unit = static_cast<std::uint8_t>(unit);
  fields.level = level;
  return EncodeCHostPacket(fields);
}

// The host's packet as the driver echoes it, with its result in byte 7.
std::string Echo(std::string packet, int result) {
  packet[7] = static_cast<char>(result);
  return packet;
}

std::string UnitReport(int transaction, std::uint8_t flags, char function, char house, char unit) {
  CHostFields fields;
  fields.transaction = static_cast<std::uint8_t>(transaction);
  fields.flags = flags;
  fields.command = static_cast<std::uint8_t>(function);
  fields.house = static_cast<std::uint8_t>(house);
  fields.unit = static_cast<std::uint8_t>(unit);
  fields.level = 1;
  fields.param1 = 'P';
  fields.param2 = 'p';
  return EncodeCReport(fields, "S\r");
}

class X10lineTest : public ::testing::TestWithParam<Transport> {
 protected:
  X10lineTest() : device_(MakeLineDevice(GetParam())) {}

  void Start() {
    ASSERT_TRUE(device_->IsReady());
    driver_ = std::make_unique<DriverProcess>(device_->CommandLine(
        ProgramPath("x10line"), {"127.0.0.1", std::to_string(host_.Port()), "powerline"}, DeviceAt::LastTwo));
    ASSERT_TRUE(host_.Accept()) << driver_->Output();
    EXPECT_EQ(host_.ReadGreeting(), "Hello from Vosket: powerline");
    ASSERT_TRUE(device_->AwaitDriver());
    const auto ready = packets_.WaitForLog(kTag + "Ready !");
    ASSERT_TRUE(ready) << packets_.Transcript() << driver_->Output();
    EXPECT_EQ(ready->level, 2);
  }

  // Waits until the interface has received exactly `bytes` since the last
  // check, then forgets them.
  ::testing::AssertionResult InterfaceGets(const std::string& bytes) {
    const bool enough = device_->WaitForReceived(
        [&](const std::string& got) { return got.size() >= checked_ + bytes.size(); });
    const std::string got = device_->Received().substr(checked_);
    checked_ += got.size();
    if (!enough || got != bytes) {
      return ::testing::AssertionFailure() << "interface got \"" << ::testing::PrintToString(got) << "\", wanted "
                                           << ::testing::PrintToString(bytes);
    }
    return ::testing::AssertionSuccess();
  }

  // Plays the interface for one command: acknowledges the start byte,
  // checks the command and echoes `echoBytes` bytes.
  void ServeCommand(const std::string& command, int echoBytes) {
    ASSERT_TRUE(InterfaceGets("\x02"));
    ASSERT_TRUE(device_->Write(kAck));
    ASSERT_TRUE(InterfaceGets(command));
    ASSERT_TRUE(device_->Write(std::string(static_cast<std::size_t>(echoBytes), '.')));
  }

  void ExpectAtHost(const std::string& raw, std::chrono::milliseconds timeout = 5s) {
    ASSERT_TRUE(HostGotPacket(packets_, raw, timeout));
  }
  void ExpectLog(const std::string& text, int level, std::chrono::milliseconds timeout = 5s) {
    ASSERT_TRUE(HostGotLog(packets_, kTag + text, level, timeout));
  }

  void Quit() {
    ASSERT_TRUE(host_.Send(EncodeCCcm('Q')));
    EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
  }

  FakeHost host_;
  CPacketStream packets_{host_};
  std::unique_ptr<LineDevice> device_;
  // Bytes of device_->Received() already checked.
  std::size_t checked_ = 0;
  std::unique_ptr<DriverProcess> driver_;
};

TEST_P(X10lineTest, CommandsReachTheInterfaceInItsCharacterForm) {
  Start();
  const struct {
    const char* name;
    std::string packet;
    std::string command;
    int echo;
  } cases[] = {
      {"on A1", Command('2', '0', '0'), "cFLEA", 5},
      {"off P16", Command('3', 'F', 'F'), "cLXGA", 5},
      {"dim C3 four steps", Command('4', '2', '2', 4), "cBDID", 20},
      {"all units off A", Command('0', '0', '0'), std::string("\x63\x46\x41\x00\x41", 5), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host_.Send(c.packet));
    ServeCommand(c.command, c.echo);
    ExpectAtHost(Echo(c.packet, 0));
  }
  Quit();
}

TEST_P(X10lineTest, LongDimGoesOutInTwoCommands) {
  Start();
  const std::string dim = Command('4', '0', '0', 20);
  ASSERT_TRUE(host_.Send(dim));
  ServeCommand("cFLIO", 75);
  ServeCommand("cFLIE", 25);
  ExpectAtHost(Echo(dim, 0));
  Quit();
}

TEST_P(X10lineTest, PowerlineReportsReachTheHostGroupedByAddress) {
  Start();
  ASSERT_TRUE(device_->Write("xFL\rxFD\r"));
  ASSERT_TRUE(device_->Write("xFG\r"));
  ExpectAtHost(UnitReport(0, 0x82, '3', '0', '0'));
  ExpectAtHost(UnitReport(1, 0x82, '3', '0', '2'));
  Quit();
}

// The interface answers the start byte with its busy byte while a powerline
// report comes in: the report reaches the host, the start byte goes again,
// and a second report in place of the echo does not count as the echo.
TEST_P(X10lineTest, BusyAnswerAndReportsCrossingACommand) {
  Start();
  const std::string a1On("\x78\x46\x4c\x0d\x78\x46\x45\x0d");
  const std::string on = Command('2', '0', '0');
  ASSERT_TRUE(host_.Send(on));
  ASSERT_TRUE(InterfaceGets("\x02"));
  ASSERT_TRUE(device_->Write("\x15" + a1On));
  ExpectAtHost(UnitReport(0, 0x80, '2', '0', '0'));
  ASSERT_TRUE(InterfaceGets("\x02"));
  ASSERT_TRUE(device_->Write(kAck));
  ASSERT_TRUE(InterfaceGets("cFLEA"));
  ASSERT_TRUE(device_->Write(a1On));
  ExpectAtHost(UnitReport(1, 0x80, '2', '0', '0'));
  ASSERT_TRUE(device_->Write("cFLEA"));
  ExpectAtHost(Echo(on, 0));
  Quit();
}

TEST_P(X10lineTest, SilentInterfaceGivesTheFailureStatusWithinTheWait) {
  Start();
  const std::string on = Command('2', '0', '0');
  ASSERT_TRUE(host_.Send(on));
  ASSERT_TRUE(InterfaceGets("\x02"));
  // The acknowledgement is waited for five seconds.
  ExpectLog("Too long waiting for controller response", 4, 8s);
  ExpectAtHost(Echo(on, 6));
  // Nothing but the start byte went out.
  EXPECT_EQ(device_->Received().substr(checked_), "");
  Quit();
}

// At a silent interface every command waits its 5 s: a packet whose length
// byte the driver refuses, 300 commands deep, with a quit behind it or
// not, still ends the driver within 2 s, with its line and status 0.
void EndsOnATooLongPacket(FakeHost& host, DriverProcess& driver, bool quitBehind) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += Command('2', '0', '0');
  std::string tooLong(10, ' ');
  tooLong[0] = 'X';
  tooLong[1] = static_cast<char>(200);
  bytes += tooLong;
  if (quitBehind) bytes += EncodeCCcm('Q');
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.Send(bytes));
  ExpectHostLinkClosedWithin(host, driver, start, 2s);
}

TEST_P(X10lineTest, ATooLongPacketEndsTheDriverHoweverDeepItLies) {
  Start();
  EndsOnATooLongPacket(host_, *driver_, false);
  ExpectLog("Command packet too long", 4, 1s);
}

TEST_P(X10lineTest, ATooLongPacketEndsTheDriverHoweverDeepItLiesWithAQuitBehindIt) {
  Start();
  EndsOnATooLongPacket(host_, *driver_, true);
  ExpectLog("Command packet too long", 4, 1s);
}

TEST_P(X10lineTest, BadAddressIsRefusedAndNothingIsSent) {
  Start();
  const std::string bad = Command('2', 'G', '0');
  ASSERT_TRUE(host_.Send(bad));
  ExpectLog("Bad X10 house or unit, command refused.", 4);
  ExpectAtHost(Echo(bad, 4));
  // The driver goes on: the next command is carried.
  const std::string on = Command('2', '0', '0');
  ASSERT_TRUE(host_.Send(on));
  ServeCommand("cFLEA", 5);
  ExpectAtHost(Echo(on, 0));
  Quit();
}

TEST_P(X10lineTest, DriverCommands) {
  Start();
  // Monitor mode: answered with 0, nothing reaches the interface.
  ASSERT_TRUE(host_.Send(EncodeCCcm('M')));
  ExpectLog(" is now in Monitor mode.", 2);
  const std::string on = Command('2', '0', '0');
  ASSERT_TRUE(host_.Send(on));
  ExpectAtHost(Echo(on, 0));
  ASSERT_TRUE(host_.Send(EncodeCCcm('A')));
  ExpectLog(" is now in Active mode.", 2);
  // The host's ping asks the interface for its version; raw data goes out
  // unchanged, cut to the count's low four bits.
  ASSERT_TRUE(host_.Send(EncodeCCcm('P')));
  ASSERT_TRUE(InterfaceGets("V0\r"));
  ASSERT_TRUE(host_.Send(EncodeCCcm('X', std::string("\x13" "\x02" "ab", 4))));
  ASSERT_TRUE(InterfaceGets("\x02" "ab"));
  ASSERT_TRUE(host_.Send(EncodeCCcm('R')));
  ExpectLog(" Unimplemented CCM command--No Action", 4);
  ASSERT_TRUE(host_.Send(EncodeCCcm('D')));
  ExpectLog("Entering Debug Mode", 2);
  Quit();
}

TEST_P(X10lineTest, InterfaceGoingAwayDuringACommandIsAFailureAndEndsTheDriver) {
  Start();
  const std::string on = Command('2', '0', '0');
  ASSERT_TRUE(host_.Send(on));
  ASSERT_TRUE(InterfaceGets("\x02"));
  device_->GoAway();
  ExpectAtHost(Echo(on, 6));
  ExpectLog("Quitting. Unspecified response from port drivers.", 4);
  EXPECT_EQ(driver_->WaitForExit(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Transports, X10lineTest, ::testing::ValuesIn(kLineTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST(X10lineStartTest, BannerAndTooFewArguments) {
  const struct {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  } cases[] = {
      {{}, "Vosket PNX version 2.0\r", 0},
      {{"ttyS0"}, "Not enough arguments.  I give up. \n", 1},
      {{"ttyS0", "127.0.0.1"}, "Not enough arguments.  I give up. \n", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {ProgramPath("x10line")};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    DriverProcess driver(line);
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(c.status));
    EXPECT_EQ(driver.Output(), c.output);
  }
}

TEST(X10lineStartTest, DeviceThatCannotBeReachedEndsWithStatusOne) {
  TcpDevice refusing(TcpDevice::Mode::kRefuse);
  const struct {
    const char* name;
    std::vector<std::string> device;
    std::string log;
    std::string output;
  } cases[] = {
      {"no such port", {"/dev/pnx-no-such-port"}, "Vosket: Could not open the specified port", ""},
      {"refused connection", {"IP", "127.0.0.1", std::to_string(refusing.Port())}, "",
       "Unable to open a socket for the Vosket.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    std::vector<std::string> line = {ProgramPath("x10line"), c.device[0], "127.0.0.1", std::to_string(host.Port()),
                                     "x"};
    line.insert(line.end(), c.device.begin() + 1, c.device.end());
    DriverProcess driver(line);
    ASSERT_TRUE(host.Accept());
    host.ReadGreeting();
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(1));
    EXPECT_EQ(driver.Output(), c.output);
    CPacketStream packets(host);
    if (!c.log.empty()) {
      EXPECT_TRUE(packets.WaitForLog(c.log)) << packets.Transcript();
    }
  }
}

// A host or interface whose accept queue is full answers no handshake; the
// kernel would retry for over two minutes. Both connects give up after
// 15 s with the driver's failure line. The two cases run side by side, so
// the test waits the 15 s once.
TEST(X10lineStartTest, PeerThatNeverAcceptsIsGivenUpWithinFifteenSeconds) {
  const UnacceptingListener busy;
  ASSERT_TRUE(busy.IsFull());
  const std::string busyPort = std::to_string(busy.Port());
  FakeHost host;
  const auto started = std::chrono::steady_clock::now();
  DriverProcess hostUnreachable({ProgramPath("x10line"), "/dev/pnx-no-such-port", "127.0.0.1", busyPort, "x"});
  DriverProcess deviceUnreachable(
      {ProgramPath("x10line"), "IP", "127.0.0.1", std::to_string(host.Port()), "x", "127.0.0.1", busyPort});
  ASSERT_TRUE(host.Accept());
  EXPECT_EQ(host.ReadGreeting(), "Hello from Vosket: x");

  const struct {
    const char* name;
    DriverProcess& driver;
    std::string output;
  } cases[] = {
      {"host", hostUnreachable, "Unable to open the socket.\n"},
      {"interface", deviceUnreachable, "Unable to open a socket for the Vosket.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.driver.WaitForExit(25s), std::optional<int>(1));
    EXPECT_EQ(c.driver.Output(), c.output);
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 14s);
  EXPECT_LT(took, 20s);
}

}  // namespace
}  // namespace testsupport
