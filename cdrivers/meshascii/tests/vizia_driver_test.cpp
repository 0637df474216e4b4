// The driver's routines in-process, with socket pairs in place of the host
// and of the interface: command lines and their replies, status lines,
// polling and the driver's own CCM letters. Replies are written before the
// command, as a fast interface's would already be waiting.
#include "cdrivers/meshascii/vizia_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/meshascii/tests/host_report.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/fd_io.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CHostFields;
using testsupport::CPacket;

// Both replies to an accepted command, in the order ZWsend needs them; the other way round they
// give result 7.
const std::string kAcks = "<E000\r\n<X000\r\n";

using meshascii_test::Report;

// A host command in the parsed form that the driver's routines take, made from the same encoder as
// the end-to-end packets.
HostPacket Command(std::uint8_t command, std::uint8_t node, std::uint8_t level = 0) {
  CHostFields fields;
  fields.command = command;
  fields.unit = node;
  fields.level = level;
  return PacketOf(testsupport::EncodeCHostPacket(fields));
}

// Runs the driver's routines without a process: host_ collects what goes to the host, and device_
// is the test's end of the socket pair the driver uses as its interface. The calls return before
// the results are looked at, so nothing has to be awaited.
class ViziaDriverTest : public ::testing::Test {
 protected:
  ViziaDriverTest() : host_(kViziaProfile) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // The installed device owns the driver's end of the pair; the other end stays with the test.
    InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
    device_.reset(ends[1]);
    // AtInterface is also called when nothing was sent, and a blocking read would then hang the
    // test.
    testsupport::SetNonBlocking(device_.get());
    // PCT is global, so monitor mode left on by an earlier test would keep command lines from
    // going out.
    PCT.monitorMode = 0;
    driver_.Initialise();
    // Shortens the reply wait, so that the cases without a reply do not take ten seconds each.
    driver_.SetReplyWait(200ms);
  }
  ~ViziaDriverTest() override {
    // The device is installed globally and would otherwise outlive the fixture.
    InstallDevice(nullptr);
    PCT.monitorMode = 0;
  }

  // Leaves bytes on the socket for the driver to read itself, as it does while waiting for
  // replies. Received below hands them straight to DeviceInput instead, as bytes already read.
  void FromInterface(const std::string& bytes) {
    ASSERT_TRUE(testsupport::WriteAll(device_.get(), bytes, 1s));
  }
  void Received(const std::string& bytes) {
    driver_.DeviceInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::string AtInterface() {
    std::string bytes;
    testsupport::ReadAvailable(device_.get(), bytes);
    return bytes;
  }
  // Gives the packets since the last call, not the whole history; tests that look twice rely on
  // this.
  std::vector<CPacket> AtHost() { return testsupport::CutCPackets(host_.Take()).packets; }
  std::vector<std::string> RawAtHost() {
    std::vector<std::string> raw;
    for (const auto& packet : AtHost()) raw.push_back(packet.raw);
    return raw;
  }
  static std::vector<std::string> TextsOf(const std::vector<CPacket>& packets) {
    std::vector<std::string> texts;
    for (const auto& packet : packets) {
      if (packet.IsLog()) texts.push_back(packet.text);
    }
    return texts;
  }

  HostCapture host_;
  rt::UniqueFd device_;
  cViziaDriver driver_;
};

TEST_F(ViziaDriverTest, CommandLineIsConfirmedByBothReplies) {
  struct Case {
    HostPacket packet;
    std::string line;
  };
  const Case cases[] = {
      {Command('2', 5), ">N5,ON\r"},
      {Command('3', 5), ">N5,OFF\r"},
      {Command('A', 12, 40), ">N12,L40\r"},
      {Command('A', 200, 150), ">N200,L150\r"},
      {Command('F', 3), ">?N3\r"},
  };
  // Taken by value, because the cases are const and DispatchHostPacket is given a packet it may
  // change.
  for (auto c : cases) {
    FromInterface(kAcks);
    DispatchHostPacket(driver_, c.packet);
    EXPECT_EQ(AtInterface(), c.line);
    // The first 16 bytes are the packet. Its echo differs from it in byte 7 alone, the result.
    std::string echo(c.packet.bytes.begin(), c.packet.bytes.begin() + 16);
    echo[7] = '\0';
    EXPECT_EQ(RawAtHost(), std::vector<std::string>{echo}) << c.line;
  }
}

TEST_F(ViziaDriverTest, ResultOfEveryReplyOutcome) {
  struct Case {
    const char* name;
    std::string replies;
    int result;
    std::vector<std::string> logs;
  };
  // A wrong reply gives 7, a missing one 6 with a log. A reply counts only as a whole line, so
  // "<E000\r" is none, and neither is "E000" without its first character. "xN" has "N" in second
  // place and is therefore logged as a broken status line, while other short noise passes
  // silently.
  const Case cases[] = {
      {"both replies", kAcks, 0, {}},
      {"first reply an error", "<E001\r\n", 7, {}},
      {"second reply an error", "<E000\r\n<X002\r\n", 7, {}},
      {"replies the wrong way round", "<X000\r\n<E000\r\n", 7, {}},
      {"no reply", "", 6, {"viziazwave: Too long waiting for controller response"}},
      {"only the first reply", "<E000\r\n", 6, {"viziazwave: Too long waiting for controller response"}},
      {"reply without its line feed", "<E000\r", 6, {"viziazwave: Too long waiting for controller response"}},
      // Noise on the line is not a reply: the real replies after it count.
      {"noise before the first reply", "\x9B\xF6 junk\r\n" + kAcks, 0, {}},
      {"noise between the replies", "<E000\r\n;#\x01\r\n\r\n<X000\r\n", 0, {}},
      {"noise naming a node", "xN\r\n" + kAcks, 0, {"viziazwave: Status line too short, ignored: xN"}},
      {"oversized noise", std::string(85, '\xF0') + "\r\n" + kAcks, 0,
       {"viziazwave: Oversized packet received, ignored."}},
      {"noise and no reply", "<?000\r\nE000\r\n", 6, {"viziazwave: Too long waiting for controller response"}},
  };
  for (const auto& c : cases) {
    // A new driver for each case keeps an unfinished line such as "<E000\r" from running into the
    // next case's replies.
    cViziaDriver driver;
    driver.Initialise();
    driver.SetReplyWait(200ms);
    FromInterface(c.replies);
    EXPECT_EQ(driver.ZWsend(Command('2', 9)), c.result) << c.name;
    EXPECT_EQ(AtInterface(), ">N9,ON\r") << c.name;
    EXPECT_EQ(TextsOf(AtHost()), c.logs) << c.name;
  }
}

TEST_F(ViziaDriverTest, StatusLineDuringTheWaitIsReportedAndTheWaitGoesOn) {
  // Status lines stand before and between the replies: both are reported, and neither counts as a
  // wrong reply.
  FromInterface("<N005L255\r\n<E000\r\n<N006L010\r\n<X000\r\n");
  EXPECT_EQ(driver_.ZWsend(Command('2', 5)), 0);
  EXPECT_EQ(RawAtHost(), (std::vector<std::string>{Report('D', 0, 5, 100), Report('D', 1, 6, 10)}));
}

TEST_F(ViziaDriverTest, LinesAfterTheRepliesAreServedOnTheNextTurn) {
  // The wait ends at "<X000", but the bytes behind it may have been read along with it, and the
  // driver must not lose them.
  FromInterface(kAcks + "<N009L033\r\n<N0");
  HostPacket packet = Command('F', 9);
  DispatchHostPacket(driver_, packet);
  const auto echoOnly = AtHost();
  // The status line has not been reported yet; that takes the BeforeWait call below.
  ASSERT_EQ(echoOnly.size(), 1u);
  EXPECT_EQ(echoOnly[0].Byte(7), 0);
  driver_.BeforeWait();
  EXPECT_EQ(RawAtHost(), std::vector<std::string>{Report('D', 0, 9, 33)});
  // The partial line goes on with the next read.
  Received("10L000\r\n");
  EXPECT_EQ(RawAtHost(), std::vector<std::string>{Report('E', 1, 10, 0)});
}

TEST_F(ViziaDriverTest, InterfaceGoingAwayEndsTheWait) {
  // The interface stops sending after it took the command line.
  shutdown(device_.get(), SHUT_WR);
  EXPECT_EQ(driver_.ZWsend(Command('3', 2)), 7);
  EXPECT_EQ(AtInterface(), ">N2,OFF\r");

  // Gone before the line is written: the echo carries 0xFF. The program
  // ignores SIGPIPE, as here.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  device_.reset();
  HostPacket packet = Command('2', 2);
  DispatchHostPacket(driver_, packet);
  std::signal(SIGPIPE, previous);
  const auto packets = AtHost();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].Byte(7), 0xFF);
}

TEST_F(ViziaDriverTest, RefusedCommandsSendNothing) {
  struct Case {
    HostPacket packet;
    std::string log;
  };
  const Case cases[] = {
      {Command('2', 0), "viziazwave:  Node 0 is out of range--No Action"},
      {Command('A', 233, 10), "viziazwave:  Node 233 is out of range--No Action"},
      {Command('7', 5), "viziazwave:  Unimplemented command--No Action"},
  };
  for (auto c : cases) {
    DispatchHostPacket(driver_, c.packet);
    const auto packets = AtHost();
    // A refusal gives two packets, the log first and then the echo with result 3.
    ASSERT_EQ(packets.size(), 2u) << c.log;
    EXPECT_EQ(packets[0].text, c.log);
    EXPECT_EQ(packets[0].level, 4);
    EXPECT_EQ(packets[1].Byte(7), 3) << c.log;
    EXPECT_EQ(AtInterface(), "") << c.log;
  }
}

TEST_F(ViziaDriverTest, MonitorModeSendsNothingAndAnswersZero) {
  PCT.monitorMode = 1;
  // No replies are waiting here, so 0 also shows that monitor mode returns before the reply wait,
  // which would have ended in 6.
  EXPECT_EQ(driver_.ZWsend(Command('2', 5)), 0);
  EXPECT_EQ(AtInterface(), "");
  PCT.monitorMode = 0;
}

TEST_F(ViziaDriverTest, LevelChangesAreReportedOnce) {
  Received("<N007L255\r\n");
  Received("<N007L255\r\n");
  Received("<N007L131\r\n<N007L000\r\n<N128L001\r\n");
  // Changes are judged by the level as received: 255 and 131 both reach the host as 100, yet 131
  // is reported again. The five lines give four reports, numbered 0 to 3.
  EXPECT_EQ(RawAtHost(), (std::vector<std::string>{Report('D', 0, 7, 100), Report('D', 1, 7, 100),
                                                   Report('E', 2, 7, 0), Report('D', 3, 128, 1)}));
}

// Lines published by real interfaces: a ":" line is a node's command; only
// a basic, binary switch or multilevel switch report carries its level.
TEST_F(ViziaDriverTest, CommandLinesReportALevelOnlyWhenTheyAreALevelReport) {
  // The text looked for below is a debug line, so debug mode has to be on.
  PCT.debugMode = 1;
  struct Case {
    const char* line;
    std::string report;  // empty: a debug line instead
  };
  // Judged by characters 14 to 16 alone, the sensor line would be level 1 and the basic set level
  // 0. The reports are numbered 0 to 2, so the lines between must not use up a number.
  const Case cases[] = {
      {"<N005:032,003,255\r\n", Report('D', 0, 5, 100)},    // basic report
      {"<N006:037,003,000\r\n", Report('E', 1, 6, 0)},      // binary switch report
      {"<N008:038,003,040,040,000\r\n", Report('D', 2, 8, 40)},  // multilevel switch report
      {"<N004:049,005,001,009,075\r\n", ""},  // multilevel sensor report: a temperature
      {"<N051:043,001,001,255\r\n", ""},      // a scene controller's button
      {"<N051:032,001,000\r\n", ""},          // a basic set from a controller
  };
  for (const Case& c : cases) {
    Received(c.line);
    // The last two characters are the carriage return and line feed, which the log leaves out.
    const std::string debugLine = "viziazwave: Node command that is no level report, not reported: " +
                                  std::string(c.line, std::string_view(c.line).size() - 2);
    std::vector<std::string> reports;
    bool logged = false;
    for (const auto& packet : AtHost()) {
      if (packet.kind == 'Z') reports.push_back(packet.raw);
      logged |= packet.IsLog() && packet.text == debugLine;
    }
    // The two checks together demand either a report or the debug line, never both and never
    // neither.
    EXPECT_EQ(reports, c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report}) << c.line;
    EXPECT_EQ(logged, c.report.empty()) << c.line;
  }
}

TEST_F(ViziaDriverTest, BrokenAndHostileLinesAreLoggedAndDropped) {
  struct Case {
    std::string line;
    std::string log;
  };
  const Case cases[] = {
      {"<N129L010\r\n", "NODE ID received greater than 128"},
      {"<N007X255\r\n", "Unknown message type."},
      {"<N07\r\n", "Status line too short, ignored: <N07"},
      {"<N007L25\r\n", "Status line too short, ignored: <N007L25"},
      {"<NabcL255\r\n", "Status line without a node number, ignored: <NabcL255"},
      {"<N007L\x01\x02\x03\r\n", "Status line without a level, ignored: <N007L???"},
      {"<N007L300\r\n", "Status line with a level above 255, ignored: <N007L300"},
      {"<N000L255\r\n", "Status line for node 0, ignored: <N000L255"},
  };
  for (const auto& c : cases) {
    Received(c.line);
    const auto packets = AtHost();
    // One packet for each line: the log, with no report beside it. Control bytes in the line
    // appear as "?" in the text.
    ASSERT_EQ(packets.size(), 1u) << c.log;
    EXPECT_EQ(packets[0].text, "viziazwave: " + c.log);
    EXPECT_EQ(packets[0].level, 4);
  }
  // Nothing of the above reached the level table.
  Received("<N007L255\r\n");
  // Number 0 and a report for node 7 show that the refused lines for that node, level 300 among
  // them, left no trace.
  EXPECT_EQ(RawAtHost(), std::vector<std::string>{Report('D', 0, 7, 100)});
}

TEST_F(ViziaDriverTest, UnknownLinesAreDroppedQuietly) {
  // Replies that come when no command is waiting for them, and empty lines, produce no log at all.
  Received("<E000\r\n<X000\r\n\r\n");
  EXPECT_TRUE(AtHost().empty());
}

TEST_F(ViziaDriverTest, OversizedLineIsLoggedOnceAndTheNextLineStillCounts) {
  Received(std::string(85, 'x'));
  // "tail" still belongs to the oversized line and goes with it, without a second log. Reading
  // starts afresh after its line feed.
  Received("tail\n<N003L050\r\n");
  const auto packets = AtHost();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].text, "viziazwave: Oversized packet received, ignored.");
  EXPECT_EQ(packets[0].level, 4);
  EXPECT_EQ(packets[1].raw, Report('D', 0, 3, 50));
}

TEST_F(ViziaDriverTest, SilencePollsOnlyWhilePollingIsOn) {
  FromInterface(kAcks);
  // Idle is the driver's turn after a silent period. A driver fresh from Initialise polls, with a
  // period of two seconds.
  driver_.Idle();
  EXPECT_EQ(AtInterface(), ">?N\r");
  EXPECT_EQ(driver_.SelectTimeout().tv_sec, 2);

  // The length keeps the zero byte, which is the request to stop.
  HostPacket stop = Ccm('l', std::string("00\0", 3));
  ASSERT_TRUE(driver_.HandleCCM(stop));
  EXPECT_EQ(TextsOf(AtHost()), std::vector<std::string>{"viziazwave: Polling will be stopped"});
  // With polling off the timeout is 5 seconds, not 0 or endless, and Idle then sends nothing.
  EXPECT_EQ(driver_.SelectTimeout().tv_sec, 5);
  driver_.Idle();
  EXPECT_EQ(AtInterface(), "");

  // 0x1E is 30, the timeout expected below.
  HostPacket start = Ccm('l', std::string("00\x1E", 3));
  ASSERT_TRUE(driver_.HandleCCM(start));
  EXPECT_EQ(TextsOf(AtHost()),
            std::vector<std::string>{"viziazwave: Polling has been started at requested rate"});
  EXPECT_EQ(driver_.SelectTimeout().tv_sec, 30);
  FromInterface(kAcks);
  driver_.Idle();
  EXPECT_EQ(AtInterface(), ">?N\r");
}

TEST_F(ViziaDriverTest, OwnCcmLetters) {
  FromInterface(kAcks);
  // The ping sends the same line as a poll after silence and waits for its replies, which is why
  // they are written first.
  HostPacket ping = Ccm('P', "");
  ASSERT_TRUE(driver_.HandleCCM(ping));
  EXPECT_EQ(AtInterface(), ">?N\r");

  HostPacket clear = Ccm('R', "");
  ASSERT_TRUE(driver_.HandleCCM(clear));
  EXPECT_EQ(TextsOf(AtHost()), std::vector<std::string>{"viziazwave: Not implemented Clear ZW EEPROM memory"});
  EXPECT_EQ(AtInterface(), "");

  // Raw lines go out in monitor mode too, and wait for their replies.
  PCT.monitorMode = 1;
  FromInterface(kAcks);
  // The count 6 covers ">N4,ON". Ccm adds no closing byte, so the carriage return is part of the
  // text here.
  HostPacket raw = Ccm('X', "\x06>N4,ON\r");
  ASSERT_TRUE(driver_.HandleCCM(raw));
  EXPECT_EQ(AtInterface(), ">N4,ON\r");
  // A raw line gives the host neither an echo nor a log when its replies are good.
  EXPECT_TRUE(AtHost().empty());

  // The count 0x0B is 11, the length of the line with its line end; the last carriage return
  // stands for the one that closes a packet. The input is treated like a line received, so level
  // 99 is reported as 100.
  HostPacket simulated = Ccm('x', "\x0B<N004L099\r\n\r");
  ASSERT_TRUE(driver_.HandleCCM(simulated));
  EXPECT_EQ(RawAtHost(), std::vector<std::string>{Report('D', 0, 4, 100)});

  for (const char shared : {'A', 'M', 'D', 'Q', 'Z'}) {
    HostPacket other = Ccm(shared, "");
    // False means the driver has not handled the letter and leaves it to its caller.
    EXPECT_FALSE(driver_.HandleCCM(other)) << shared;
  }
}

}  // namespace
