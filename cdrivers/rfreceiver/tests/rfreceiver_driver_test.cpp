// The receiver driver in process: byte streams from the receiver and the
// host packets they give, the repeat rules on a test clock, and the
// commands for the driver itself. A socket pair stands in for the host and
// another for the receiver.
#include "cdrivers/rfreceiver/rfreceiver_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdrivers/common/rf/tests/fake_clock.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/rfreceiver/mode_answers.h"
#include "cdrivers/rfreceiver/tests/radio_frames.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "tests/support/fd_io.h"

namespace {

using namespace radio_frames;
using std::chrono::milliseconds;

// The X10-style report: interface "M" or "S", command, house, unit, level 1.
std::string CodeReport(char interfaceLetter, int command, int house, int unit) {
  return testsupport::EncodeCReport(
      WithInterface(UnitFields(static_cast<char>(command), static_cast<char>(house), static_cast<char>(unit), 0x88, 1),
                    interfaceLetter, 'w'),
      "S\r");
}

std::string X10Report(int command, int house, int unit) { return CodeReport('M', command, house, unit); }

class RfxReceiverTest : public ::testing::Test {
 protected:
  RfxReceiverTest() : host_(kRFXProfile), driver_(clock_.Source()) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
    device_.reset(ends[1]);
  }
  ~RfxReceiverTest() override { InstallDevice(nullptr); }

  void FromReceiver(const std::string& bytes) {
    driver_.DeviceInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  void Command(char letter, const std::string& body = "") {
    HostPacket packet = Ccm(letter, body + "\r");
    ASSERT_TRUE(driver_.HandleCCM(packet)) << letter;
  }
  std::string AtReceiver() {
    std::string bytes;
    testsupport::ReadAvailable(device_.get(), bytes);
    return bytes;
  }
  void NormalMode() {
    Command('I');
    host_.Take();
  }

  FakeClock clock_;
  HostCapture host_;
  rt::UniqueFd device_;
  cRfxReceiver driver_;
};

TEST_F(RfxReceiverTest, StreamsGiveTheirReports) {
  struct Case {
    const char* name;
    std::string stream;
    std::string reports;
  };
  const std::string a1On = X10(0, 0, kOn);
  const Case cases[] = {
      {"A1 ON", a1On, X10Report('2', '0', '0')},
      {"P16 OFF", X10(15, 15, kOff), X10Report('3', 'F', 'F')},
      {"C9 ON", X10(2, 8, kOn), X10Report('2', '2', '8')},
      {"G6 OFF", X10(6, 5, kOff), X10Report('3', '6', '5')},
      {"B all lights on", X10(1, 0, kAllLightsOn), X10Report('1', '1', '0')},
      {"M all units off", X10(12, 0, kAllUnitsOff), X10Report('0', 'C', '0')},
      {"dim and bright take the last unit",
       X10(4, 11, kOn) + X10(4, 0, kDim) + X10(4, 0, kBright),
       X10Report('2', '4', 'B') + X10Report('4', '4', 'B') + X10Report('5', '4', 'B')},
      {"raw X10 code", FourByteFrame(0xEE, 0x11, 0x42, 0xBD), X10Report('t', 0x42, '0')},
      {"RFXcom sensor", Sensor(0x5C, 0x12, 0xE0), std::string("M\x11" "a0RA\x88" "0A5C00097\r", 17)},
      {"RFXcom sensor, largest value", Sensor(0x01, 0xFF, 0xFF), std::string("M\x11" "a0RA\x88" "0A01007FF\r", 17)},
      {"KaKu ON unit 4", Bytes({34, 0x12, 0x34, 0x56, 0x13, 0xC0}), X10Report('2', '1', '3')},
      {"KaKu OFF unit 16", Bytes({34, 0x12, 0x34, 0x56, 0x0F, 0x40}), X10Report('3', '1', 'F')},
      {"other frame", Bytes({48, 1, 2, 3, 4, 5, 6}), std::string("O\x0F" "a0RA\x88" "0\x30\x01\x02\x03\x04\x05\x06", 15)},
      {"short frame", Bytes({8, 0x60}), std::string("O\x0A" "a0RA\x88" "0\x08\x60", 10)},
      {"zero bit counts are skipped", Bytes({0, 0x80}) + a1On, X10Report('2', '0', '0')},
      // Faults.
      {"bad X10 check drops the rest of the read", FourByteFrame(0x60, 0x9F, 0x00, 0x00) + a1On, ""},
      {"illogical bits drop the rest of the read", FourByteFrame(0x61, 0x9E, 0x01, 0xFE) + a1On, ""},
      {"noise drops the rest of the read", FourByteFrame(0x60, 0x9E, 0x00, 0xFF) + a1On, ""},
      {"bad security check drops only the frame", FourByteFrame(0x3A, 0x35, 0x84, 0x00) + a1On,
       X10Report('2', '0', '0')},
  };
  for (const auto& c : cases) {
    cRfxReceiver driver(clock_.Source());
    HostPacket normal = Ccm('I', "\r");
    driver.HandleCCM(normal);
    host_.Take();
    driver.DeviceInput(reinterpret_cast<const std::uint8_t*>(c.stream.data()), c.stream.size());
    EXPECT_EQ(host_.Take(), c.reports) << c.name;
  }
}

TEST_F(RfxReceiverTest, StealthModeReportsTheSecondReceptionThenWaitsForTheWindow) {
  const std::string a1On = X10(0, 0, kOn);
  FromReceiver(a1On);
  EXPECT_EQ(host_.Take(), "");
  FromReceiver(a1On);
  EXPECT_EQ(host_.Take(), X10Report('2', '0', '0'));
  clock_.Advance(milliseconds(300));
  FromReceiver(a1On);
  EXPECT_EQ(host_.Take(), "");
  clock_.Advance(milliseconds(300));
  FromReceiver(a1On);
  EXPECT_EQ(host_.Take(), X10Report('2', '0', '0'));
}

TEST_F(RfxReceiverTest, QuietSecondMakesTheSameCodeNewAndDropsAPartFrame) {
  NormalMode();
  const std::string a1On = X10(0, 0, kOn);
  FromReceiver(a1On);
  FromReceiver(a1On);
  EXPECT_EQ(host_.Take(), X10Report('2', '0', '0'));
  FromReceiver(a1On.substr(0, 3));
  driver_.Idle();  // a second without input
  FromReceiver(a1On);
  EXPECT_EQ(host_.Take(), X10Report('2', '0', '0'));
}

TEST_F(RfxReceiverTest, RepeatWindowFollowsTheFCommand) {
  NormalMode();
  Command('F', std::string("\x00\x00", 2) + "\x1E");  // level byte 11: 30 sixtieths
  const std::string b2Off = X10(1, 1, kOff);
  FromReceiver(b2Off);
  EXPECT_EQ(host_.Take(), X10Report('3', '1', '1'));
  clock_.Advance(milliseconds(499));
  FromReceiver(b2Off);
  EXPECT_EQ(host_.Take(), "");
  clock_.Advance(milliseconds(1));  // 30 x 16666 us after the last start
  FromReceiver(b2Off);
  EXPECT_EQ(host_.Take(), X10Report('3', '1', '1'));
}

TEST_F(RfxReceiverTest, ProtocolBreakForgetsTheLastCodeAndStartsTheWindow) {
  NormalMode();
  const std::string a1On = X10(0, 0, kOn);
  FromReceiver(a1On);
  EXPECT_EQ(host_.Take(), X10Report('2', '0', '0'));
  clock_.Advance(milliseconds(700));
  FromReceiver(FourByteFrame(0x60, 0x9F, 0x00, 0x00));
  // The code counts as new and goes at once, window or not.
  FromReceiver(a1On);
  EXPECT_EQ(host_.Take(), X10Report('2', '0', '0'));
}

TEST_F(RfxReceiverTest, SecuritySensorIsReportedOnItsSecondFrame) {
  const std::string door = Security(0x3A, 0x84);
  FromReceiver(door);
  EXPECT_EQ(host_.Take(), "");
  FromReceiver(door);
  EXPECT_EQ(host_.Take(), CodeReport('S', 0x84, '3', 'A'));
  FromReceiver(door);
  EXPECT_EQ(host_.Take(), "");
  clock_.Advance(milliseconds(600));
  FromReceiver(door);
  EXPECT_EQ(host_.Take(), CodeReport('S', 0x84, '3', 'A'));
}

TEST_F(RfxReceiverTest, RawFramesAreReportedOnceUntilAQuietSecond) {
  const std::string kaku = Bytes({34, 0x12, 0x34, 0x56, 0x13, 0xC0});
  FromReceiver(kaku + kaku);
  EXPECT_EQ(host_.Take(), X10Report('2', '1', '3'));
  clock_.Advance(milliseconds(5000));
  FromReceiver(kaku);
  EXPECT_EQ(host_.Take(), "");
  driver_.Idle();
  FromReceiver(kaku);
  EXPECT_EQ(host_.Take(), X10Report('2', '1', '3'));
}

TEST_F(RfxReceiverTest, PingTellsOfGoodSignalsOnlyOnceAnX10OrSecurityCodeCame) {
  Command('P');
  EXPECT_EQ(host_.Take(), "");
  FromReceiver(Security(0x3A, 0x84));  // remembered, not reported: still a good signal
  host_.Take();
  Command('P');
  EXPECT_EQ(host_.Logs(), (std::vector<std::pair<int, std::string>>{
                              {2, "RFX: We have definitely seen good signals from this RFX."}}));
  EXPECT_EQ(AtReceiver(), "");
}

TEST_F(RfxReceiverTest, RawHexGoesToTheReceiverOrIntoTheFramer) {
  struct Case {
    std::string body;      // from byte 9 on
    std::string written;   // what the receiver gets for "X"
  };
  const Case cases[] = {
      {"\x04" "F02C", std::string("\xF0\x2C", 2)},
      {"\x45" "F02C9", std::string("\xF0\x2C", 2)},  // count AND 0x3F; odd last character dropped
      {"\x04" "f02c", std::string("\xF0\x2C", 2)},  // lower case reads as hex
  };
  for (const auto& c : cases) {
    HostPacket packet = Ccm('X', c.body + "\r");
    driver_.HandleCCM(packet);
    EXPECT_EQ(AtReceiver(), c.written) << c.body;
  }
  EXPECT_EQ(host_.Take(), "");

  // A character that is not a hex digit refuses the packet, nothing is
  // written: a count past the packet takes its closing carriage return, and
  // a "g" is no digit, and an odd last character is looked at too.
  for (const std::string& body : {std::string("\x3F" "01020"), std::string("\x04" "F0G2"), std::string("\x03" "ab!"),
                                  std::string("\x03" "AB\0", 4)}) {
    HostPacket packet = Ccm('X', body + "\r");
    driver_.HandleCCM(packet);
    EXPECT_EQ(AtReceiver(), "") << body;
    EXPECT_NE(host_.Take().find("is not hex"), std::string::npos) << body;
  }

  NormalMode();
  Command('x', "\x04" "2060");  // half a frame ...
  Command('x', "\x06" "9F00FF");
  auto logs = host_.Take();
  EXPECT_NE(logs.find("RFX: Got request to simulate input"), std::string::npos);
  EXPECT_NE(logs.find(X10Report('2', '0', '0')), std::string::npos) << "the frame completes across commands";
}

TEST_F(RfxReceiverTest, AnswerToAModeCommandIsTakenOutOfTheStream) {
  struct Case {
    const char* name;
    char mode;
    std::string answer;
    bool quietSecondFirst;
    // Otherwise the answer byte is framed as a bit count: a raw report.
    bool answerTaken;
  };
  const std::string a11On = X10(0, 10, kOn);  // 20 64 9B 08 F7
  const Case cases[] = {
      {"variable-length mode answers 2C", 'E', Bytes({0x2C}), false, true},
      {"W800 mode answers 29", 'G', Bytes({0x29}), false, true},
      {"some firmware answers 41", 'E', Bytes({0x41}), false, true},
      {"no answer at all", 'E', "", false, true},
      // The receiver answers at once or not at all: past a quiet second the
      // byte is a bit count again (44 bits: the first frame and a byte).
      {"2C after a quiet second", 'E', Bytes({0x2C}), true, false},
      {"another mode's answer", 'G', Bytes({0x2C}), false, false},
  };
  for (const auto& c : cases) {
    NormalMode();
    driver_.Idle();
    Command(c.mode);
    host_.Take();
    if (c.quietSecondFirst) driver_.Idle();
    FromReceiver(c.answer + a11On + a11On);
    const std::string reports = host_.Take();
    if (c.answerTaken) {
      EXPECT_EQ(reports, X10Report('2', '0', 'A')) << c.name;
    } else {
      EXPECT_EQ(reports.substr(0, 1), "O") << c.name;
    }
    AtReceiver();
  }
}

// A mode command sent while a frame is part-way in: the receiver sends the
// rest of that frame, then its answer, then new frames. The cut frame is
// dropped with a debug line, the answer is taken wherever it comes, and
// what follows is framed: A11 ON is reported once, no piece as a raw frame.
TEST_F(RfxReceiverTest, AModeCommandInsideAFrameDropsTheCutFrameAndTakesItsAnswer) {
  struct Case {
    const char* name;
    char mode;
    std::vector<std::string> reads;
  };
  const std::string a11On = X10(0, 10, kOn);  // 20 64 9B 08 F7
  const std::string tail = Bytes({0x08, 0xF7});
  const Case cases[] = {
      {"E, one read", 'E', {tail + Bytes({0x2C}) + a11On + a11On}},
      {"E, three reads", 'E', {tail + Bytes({0x2C}), a11On, a11On}},
      {"E, the answer alone", 'E', {tail, Bytes({0x2C}), a11On + a11On}},
      {"G, one read", 'G', {tail + Bytes({0x29}) + a11On + a11On}},
      {"G, three reads", 'G', {tail + Bytes({0x29}), a11On, a11On}},
      {"G, the answer alone", 'G', {tail, Bytes({0x29}), a11On + a11On}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NormalMode();
    driver_.Idle();
    FromReceiver(a11On.substr(0, 3));
    Command(c.mode);
    host_.Take();
    PCT.debugMode = 1;
    for (const std::string& read : c.reads) FromReceiver(read);
    PCT.debugMode = 0;
    const std::string atHost = host_.Take();
    const std::string report = X10Report('2', '0', 'A');
    const auto first = atHost.find(report);
    ASSERT_NE(first, std::string::npos) << testing::PrintToString(atHost);
    EXPECT_EQ(atHost.find(report, first + 1), std::string::npos) << "reported once";
    EXPECT_EQ(atHost.find("O\x0A" "a0RA"), std::string::npos) << "the cut frame's tail as a frame";
    EXPECT_EQ(atHost.find("O\x0F" "a0RA"), std::string::npos) << "the answer as a bit count";
    EXPECT_NE(atHost.find("RFX: Frame cut by a mode command dropped"), std::string::npos);
    AtReceiver();
  }
}

// The receiver answers a mode command only once it has sent what it had
// queued or under way, so whole frames may come before the answer, and the
// answer may come alone in a read. Each row is fed in one read and again one
// byte a read: every frame around the answer is reported once, and no piece
// of the stream is taken for a frame of its own.
TEST_F(RfxReceiverTest, ModeAnswerIsTakenWhereverItFallsBetweenFrames) {
  struct Case {
    const char* name;
    // The mode commands sent, in order.
    std::string modes;
    // What the receiver sends after them.
    std::string stream;
    std::string reports;
  };
  const std::string first = Bytes({0x20, 0x64, 0x9B, 0x08, 0xF7});  // A11 ON
  const std::string second = X10(0, 11, kOn);                       // A12 ON
  const std::string third = X10(1, 0, kOn);                         // B1 ON
  const std::string e = Bytes({0x2C}), g = Bytes({0x29});
  const std::string three = X10Report('2', '0', 'A') + X10Report('2', '0', 'B') + X10Report('2', '1', '0');
  // A frame of 44 bits: its bit count is the answer to E.
  const std::string long44 = Bytes({0x2C, 1, 2, 3, 4, 5, 6});
  const std::string long44Report("O\x0F" "a0RA\x88" "0\x2C\x01\x02\x03\x04\x05\x06", 15);
  // More than the receiver can have queued ahead of its answer.
  std::string pastTheQueue, pastTheQueueReports;
  while (pastTheQueue.size() <= kModeAnswerWithinBytes) {
    pastTheQueue += first + second;
    pastTheQueueReports += X10Report('2', '0', 'A') + X10Report('2', '0', 'B');
  }
  const Case cases[] = {
      {"E, the answer first", "E", e + first + second + third, three},
      {"E, after one whole frame", "E", first + e + second + third, three},
      {"E, after a frame and the frame in flight", "E", first + second + e + third, three},
      {"G, the answer first", "G", g + first + second + third, three},
      {"G, after one whole frame", "G", first + g + second + third, three},
      {"G, after a frame and the frame in flight", "G", first + second + g + third, three},
      {"some firmware's 41 after a frame", "E", first + Bytes({0x41}) + second + third, three},
      // Each command is answered in turn.
      {"E then G, each answer after a frame", "EG", first + e + second + g + third, three},
      {"E twice, each answer after a frame", "EE", first + e + second + e + third, three},
      {"E then G, only G answered", "EG", first + g + second + third, three},
      // Once answered, or past what the receiver can have had queued, a
      // byte like the answer is a bit count again.
      {"a 44-bit frame after the answer", "E", first + e + long44, X10Report('2', '0', 'A') + long44Report},
      {"a 44-bit frame past the receiver's queue, no answer", "E", pastTheQueue + long44,
       pastTheQueueReports + long44Report},
  };
  for (const auto& c : cases) {
    for (const bool byteByByte : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", one byte a read" : ", one read"));
      // A driver of its own: no repeat rule reaches across rows.
      cRfxReceiver driver(clock_.Source());
      for (const char letter : "I" + c.modes) {
        HostPacket packet = Ccm(letter, "\r");
        driver.HandleCCM(packet);
      }
      host_.Take();
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.stream.data());
      if (byteByByte) {
        for (std::size_t at = 0; at < c.stream.size(); ++at) driver.DeviceInput(bytes + at, 1);
      } else {
        driver.DeviceInput(bytes, c.stream.size());
      }
      EXPECT_EQ(host_.Take(), c.reports);
      AtReceiver();
    }
  }
}

TEST_F(RfxReceiverTest, ModeAndStealthCommands) {
  struct Case {
    char letter;
    std::string log;
    std::string written;
  };
  const Case cases[] = {
      {'E', "RFX: RFX put into RFX mode F02C.", std::string("\xF0\x2C", 2)},
      {'G', "RFX: RFX put into W800 mode. YOU DON'T WANT THIS !!", std::string("\xF0\x29", 2)},
      {'H', "RFX: Entering wireless stealth mode", ""},
      {'I', "RFX: Reverting to normal wireless check Mode", ""},
  };
  for (const auto& c : cases) {
    Command(c.letter);
    EXPECT_EQ(host_.Logs(), (std::vector<std::pair<int, std::string>>{{2, c.log}})) << c.letter;
    EXPECT_EQ(AtReceiver(), c.written) << c.letter;
  }
  EXPECT_FALSE(driver_.Filter().Stealth());
  for (const char letter : {'A', 'M', 'R', 'Z'}) Command(letter);  // unknown letters: ignored, no word
  EXPECT_EQ(host_.Take(), "");
  EXPECT_EQ(AtReceiver(), "");
}

TEST_F(RfxReceiverTest, ReportTheHostDidNotTakeIsCountedAndStartsNoWindow) {
  NormalMode();
  const std::string a1On = X10(0, 0, kOn);
  rt::UniqueFd saved = std::move(PCT.hostFd);
  FromReceiver(a1On);
  PCT.hostFd = std::move(saved);
  EXPECT_EQ(driver_.PipeErrors(), 1);
  FromReceiver(a1On);  // the same code: no window runs, so it goes
  EXPECT_EQ(host_.Take(), X10Report('2', '0', '0'));
}

}  // namespace
