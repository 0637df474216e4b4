// rfreceiver end to end: the program against a fake host and a receiver on
// a pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>

#include <optional>
#include <string>
#include <vector>

#include "cdrivers/common/rf/tests/rf_end_to_end.h"
#include "cdrivers/rfreceiver/tests/radio_frames.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

using namespace radio_frames;

// The host report of an X10 code heard: house and unit characters, ON.
std::string X10OnReport(char house, char unit) {
  // The tests compare whole packets, so each field set here has to match what the driver sends.
  CHostFields fields;
  fields.interfaceType = 'M';
  fields.unitClass = 'w';
  fields.flags = 0x88;
  fields.command = '2';
  fields.house = static_cast<std::uint8_t>(house);
  fields.unit = static_cast<std::uint8_t>(unit);
  fields.level = 1;
  return EncodeCReport(fields, "S\r");
}

// House and unit are hex digits counted from zero: A1 is '0', '0', A11 is '0', 'A' and B1 is '1',
// '0'.
const std::string kA1OnReport = X10OnReport('0', '0');

// GoogleTest builds a new fixture for each test, so no driver state or awaited answer carries over
// from one test to the next.
class RfreceiverTest : public ::testing::Test {
 protected:
  RfEndToEnd run_{"rfreceiver", "RFX: "};
};

// Without arguments the program prints its version and ends with status 0; with too few, or with
// no host to connect to, it ends with 1.
TEST_F(RfreceiverTest, BannerAndTooFewArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {{}, "RFX PNX version 2.0\r", 0},
      {{"ttyS0", "127.0.0.1"}, "Not enough arguments.  I give up. \n", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {ProgramPath("rfreceiver")};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    DriverProcess driver(line);
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(c.status));
    EXPECT_EQ(driver.Output(), c.output);
  }
  // Nothing listens on this port, so the socket error is the whole output and the serial port is
  // not mentioned.
  DriverProcess noHost({ProgramPath("rfreceiver"), "ttyS0", "127.0.0.1", std::to_string(UnusedLoopbackPort())});
  EXPECT_EQ(noHost.WaitForExit(), std::optional<int>(1));
  EXPECT_EQ(noHost.Output(), "Unable to open the socket.\n");
}

TEST_F(RfreceiverTest, OpensTheReceiverAt4800AndPutsItIntoItsMode) {
  // The name has 17 characters and the greeting keeps the first 15, so the " 1" at its end is
  // lost.
  ASSERT_TRUE(run_.Start("garage receiver 1"));
  EXPECT_EQ(run_.greeting, "Hello from RFX: garage receiver");  // 15 characters
  // The receiver takes the command byte first.
  EXPECT_TRUE(run_.pty.WaitForReceived([](const std::string& got) { return got == "\xF0\x2C"; }))
      << run_.pty.Received();
  // Read only after the mode command has come through, because by then the driver has opened the
  // port.
  const termios settings = run_.pty.Settings();
  EXPECT_EQ(cfgetispeed(&settings), B4800);
  EXPECT_EQ(cfgetospeed(&settings), B4800);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);  // RTS is held on by hand, writes never wait for CTS
  EXPECT_EQ(run_.Quit(), std::optional<int>(0));
  EXPECT_EQ(run_.LevelOf(" service function has been asked to quit."), 2);
}

TEST_F(RfreceiverTest, PortThatCannotBeOpenedEndsWithStatusOne) {
  DriverProcess driver({ProgramPath("rfreceiver"), "/nonexistent/tty", "127.0.0.1", std::to_string(run_.host.Port()), "x"});
  // The driver reports the failed open over the host connection, so that has to be accepted and
  // its greeting read before the log lines can be looked for.
  ASSERT_TRUE(run_.host.Accept());
  run_.host.ReadGreeting();
  EXPECT_EQ(run_.LevelOf("Error opening USB port"), 4);
  EXPECT_EQ(run_.LevelOf("Could not open the specified port"), 4);
  EXPECT_EQ(driver.WaitForExit(), std::optional<int>(1));
}

TEST_F(RfreceiverTest, RemotePressIsReportedOnceAndAgainAfterAQuietSecond) {
  ASSERT_TRUE(run_.Start());
  // Stealth mode: the first frame is only remembered, the second reported,
  // the rest of the burst dropped.
  const std::string a1On = X10(0, 0, kOn);
  // Four copies in one write stand for the burst a remote sends on a single press.
  ASSERT_TRUE(run_.pty.Write(a1On + a1On + a1On + a1On));
  EXPECT_EQ(run_.NextReport('X'), kA1OnReport) << run_.packets.Transcript();
  // The third and fourth copies must bring no further report.
  EXPECT_FALSE(run_.NextReport('X', 300ms));

  // Normal mode after a quiet second: the first frame goes at once.
  ASSERT_TRUE(run_.Send(EncodeCCcm('I')));
  EXPECT_EQ(run_.LevelOf("Reverting to normal wireless check Mode"), 2);
  // The predicate never matches, so this simply waits out the 1200 ms, longer than the quiet
  // second after which the same code counts as a new press.
  ASSERT_TRUE(run_.packets.WaitFor([](const CPacket&) { return false; }, 1200ms) == std::nullopt);
  ASSERT_TRUE(run_.pty.Write(a1On));
  EXPECT_EQ(run_.NextReport('X'), kA1OnReport) << run_.packets.Transcript();
  EXPECT_EQ(run_.Quit(), std::optional<int>(0));
}

TEST_F(RfreceiverTest, ReceiversAnswerToTheModeCommandIsNotTakenForAFrame) {
  ASSERT_TRUE(run_.Start());
  // The answer may be written only once the command is out; before that, nothing is awaited and
  // 0x2C would be a bit count.
  ASSERT_TRUE(run_.pty.WaitForReceived([](const std::string& got) { return got == "\xF0\x2C"; }));
  // The answer byte, then A11 ON twice: stealth mode reports the second.
  const std::string a11On = X10(0, 10, kOn);
  // Taken for a bit count, 0x2C would draw in the first A11 frame and the bit count of the second,
  // and no A11 would be left to report.
  ASSERT_TRUE(run_.pty.Write(Bytes({0x2C}) + a11On + a11On));
  EXPECT_EQ(run_.NextReport('X'), X10OnReport('0', 'A'))
      << run_.packets.Transcript();
  // An 'O' report would mean that the answer had been framed as a frame of more than 41 bits.
  EXPECT_FALSE(run_.NextReport('O', 300ms)) << run_.packets.Transcript();
  EXPECT_EQ(run_.Quit(), std::optional<int>(0));
}

// The receiver answers a mode command only once it has sent what it had
// queued or under way. Wherever the answer falls between frames, each frame
// is reported once and nothing else reaches the host; a frame written after
// them all shows the framing is still in step.
TEST(RfreceiverModeAnswerTest, AnswerBetweenFramesIsNeitherAFrameNorLosesOne) {
  struct Case {
    const char* name;
    char mode;
    std::string stream;
  };
  // Spelled out byte by byte: 0x20 announces 32 bits, and 64 9B and 08 F7 are the two
  // complementing pairs.
  const std::string first = Bytes({0x20, 0x64, 0x9B, 0x08, 0xF7});  // A11 ON
  const std::string second = X10(0, 11, kOn);                       // A12 ON
  const std::string third = X10(1, 0, kOn);                         // B1 ON
  const std::string last = X10(2, 0, kOn);                          // C1 ON
  // The start-up command may still be awaiting its own 0x2C, which is not sent here. An answer of
  // 0x29 to G is then found behind it, and both stop being awaited.
  const std::string e = Bytes({0x2C}), g = Bytes({0x29});
  const Case cases[] = {
      {"E, the answer first", 'E', e + first + second + third},
      {"E, after one whole frame", 'E', first + e + second + third},
      {"E, after a frame and the frame in flight", 'E', first + second + e + third},
      {"G, the answer first", 'G', g + first + second + third},
      {"G, after one whole frame", 'G', first + g + second + third},
      {"G, after a frame and the frame in flight", 'G', first + second + g + third},
  };
  const std::vector<std::string> expected = {X10OnReport('0', 'A'), X10OnReport('0', 'B'), X10OnReport('1', '0'),
                                             X10OnReport('2', '0')};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own driver, so the codes remembered from the last case cannot hold back
    // the same codes in this one.
    RfEndToEnd run("rfreceiver", "RFX: ");
    ASSERT_TRUE(run.Start());
    // Leaves stealth mode, in which a first frame is only remembered; each code here is sent just
    // once.
    ASSERT_TRUE(run.Send(EncodeCCcm('I')));
    ASSERT_TRUE(run.Send(EncodeCCcm(c.mode)));
    const char* modeLog =
        c.mode == 'E' ? "RFX put into RFX mode F02C." : "RFX put into W800 mode. YOU DON'T WANT THIS !!";
    // The driver logs this line after it has sent the command and noted the awaited answer, so the
    // stream written next cannot come too early.
    ASSERT_EQ(run.LevelOf(modeLog), 2);
    ASSERT_TRUE(run.pty.Write(c.stream + last));
    // Frames are handled in the order they come, so once the C1 report is here, those of the
    // frames before it have been sent too.
    EXPECT_TRUE(run.packets.WaitFor([&](const CPacket& p) { return p.raw == expected.back(); }))
        << run.packets.Transcript();
    std::vector<std::string> reports;
    // Log lines may come between the reports and are left out of the comparison.
    for (const CPacket& packet : run.packets.Pump()) {
      if (!packet.IsLog()) reports.push_back(packet.raw);
    }
    // Comparing the whole list catches a lost frame, a doubled or extra report and a wrong order
    // alike.
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(run.Quit(), std::optional<int>(0));
  }
}

TEST_F(RfreceiverTest, SensorAndOtherFramesAndSimulatedInput) {
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(run_.Send(EncodeCCcm('I')));
  EXPECT_EQ(run_.LevelOf("Reverting to normal wireless check Mode"), 2);
  ASSERT_TRUE(run_.pty.Write(Sensor(0x5C, 0x12, 0xE0)));
  // 0x11 is the length, 17. After command "A" come house "5" and unit "C" from 0x5C, then "00" and
  // the value: 0x12 << 3 | 0xE0 >> 5 = 0x097. The literal is split after \x88 because the hex
  // escape would otherwise take in the "0A" as well.
  EXPECT_EQ(run_.NextReport('M'), std::string("M\x11" "a0RA\x88" "0A5C00097\r", 17)) << run_.packets.Transcript();
  // 48 bits are more than 41, so the frame goes out raw: 0x0F is the report's length, 15, and 0x30
  // the bit count ahead of the six bytes.
  ASSERT_TRUE(run_.pty.Write(Bytes({48, 1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(run_.NextReport('O'), std::string("O\x0F" "a0RA\x88" "0\x30\x01\x02\x03\x04\x05\x06", 15));
  // 0x0A counts the ten hex digits, which spell the A1 ON frame with its bit count: 20 60 9F 00
  // FF.
  ASSERT_TRUE(run_.Send(EncodeCCcm('x', "\x0A" "20609F00FF")));
  EXPECT_EQ(run_.LevelOf("Got request to simulate input"), 4);
  EXPECT_EQ(run_.NextReport('X'), kA1OnReport) << run_.packets.Transcript();
  EXPECT_EQ(run_.Quit(), std::optional<int>(0));
}

TEST_F(RfreceiverTest, UnitCommandsAreIgnoredAndRawHexReachesTheReceiver) {
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(run_.pty.WaitForReceived([](const std::string& got) { return got.size() == 2; }));
  // Drops the start-up command, so the same two bytes seen below can only come from the raw hex
  // packet.
  run_.pty.Clear();
  CHostFields on;
  on.command = '2';
  ASSERT_TRUE(run_.Send(EncodeCHostPacket(on)));
  // Four hex digits reach the receiver as two bytes.
  ASSERT_TRUE(run_.Send(EncodeCCcm('X', "\x04" "F02C")));
  EXPECT_TRUE(run_.pty.WaitForReceived([](const std::string& got) { return got == "\xF0\x2C"; }))
      << run_.pty.Received();
  EXPECT_EQ(run_.Quit(), std::optional<int>(0));
  // Waiting until the driver has closed the connection lets the check below also cover packets
  // sent while it was quitting.
  run_.host.WaitUntil([&] { return run_.host.PeerClosed(); });
  run_.packets.Pump();
  for (const CPacket& packet : run_.packets.Packets()) {
    EXPECT_TRUE(packet.IsLog()) << "no echo, no report: " << DescribeC(packet);
  }
}

// Losing the receiver is logged at level 4, yet the program ends with status 0.
TEST_F(RfreceiverTest, ReceiverGoingAwayEndsTheDriver) {
  ASSERT_TRUE(run_.Start());
  run_.pty.Hangup();
  EXPECT_EQ(run_.LevelOf("Quitting. Unspecified response from port drivers."), 4);
  EXPECT_EQ(run_.driver->WaitForExit(), std::optional<int>(0));
}

TEST_F(RfreceiverTest, HostGoingAwayOrAnOverlongPacketEndsTheDriver) {
  ASSERT_TRUE(run_.Start());
  run_.host.CloseClient();
  EXPECT_EQ(run_.driver->WaitForExit(), std::optional<int>(0));

  // The first driver has ended, so the long packet needs a second one. That one loses its host as
  // well, and still ends with status 0.
  RfEndToEnd second("rfreceiver", "RFX: ");
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.Send(EncodeCRaw(63, std::string(61, 'x'))));
  second.host.CloseClient();
  EXPECT_EQ(second.driver->WaitForExit(), std::optional<int>(0));
}

}  // namespace
}  // namespace testsupport
