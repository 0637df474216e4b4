// tagreader end to end: the program against a fake host and a fake reader,
// one body run over each transport (pseudo-terminal and loopback TCP), plus
// what only the serial line has.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/driver_launch.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/pty_device.h"

namespace testsupport {
namespace {

using namespace std::string_literals;

const std::string kGreeting = "RFID:e2e";
// The longest wait for a gone report: a time-out of 1 s, then the first sweep
// (every 41 slices: 4.1 s at 100 ms, 10.25 s at 250 ms) and a margin.
constexpr auto kGoneWithin = 20s;

size_t CountReports(const std::vector<HostPacket>& packets, const std::string& mcmd, const std::string& addr) {
  return static_cast<size_t>(std::count_if(packets.begin(), packets.end(), [&](const HostPacket& p) {
    return p.IsKeyValue() && p.Key("mcmd") == mcmd && p.Key("addr") == addr;
  }));
}

// --- one body per transport ------------------------------------------------

class TagReaderTest : public ::testing::TestWithParam<Transport> {
 protected:
  // Starts the driver with this reader type and tag time-out on this
  // transport's reader and waits until it is ready for data.
  void Start(const std::string& type, const std::string& timeout) {
    device_ = MakeLineDevice(GetParam());
    ASSERT_TRUE(device_->IsReady());
    std::vector<std::string> middle = driver_.HostPositions("e2e");
    middle.push_back(type);
    middle.push_back(timeout);
    const auto line = device_->CommandLine(ProgramPath("tagreader"), middle, DeviceAt::ThirdAndSecondLast);
    ASSERT_TRUE(driver_.Start(line, kGreeting));
    ASSERT_TRUE(device_->AwaitDriver()) << driver_.Process().Output();
    ASSERT_TRUE(driver_.ExpectLog("RFID READY.", 1));
  }

  // A reader's first chunk over TCP is dropped when it is longer than five
  // bytes. A short one shows on every transport that the driver is reading:
  // an empty Orvo frame by its arrival report, a stray byte before a
  // Parallax frame by its discard line.
  void PrimeOrvo() {
    ASSERT_TRUE(device_->Write(" "));
    ASSERT_TRUE(Stream().WaitForKey("RFIDSense", {{"addr", ""}})) << Transcript(Stream().Packets());
  }
  void PrimeParallax() {
    ASSERT_TRUE(device_->Write("x"));
    ASSERT_TRUE(driver_.ExpectLog("RFID: discarded 1 bytes outside a tag frame", 4));
  }

  void DebugOn() {
    ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
    ASSERT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  }

  HostPacketStream& Stream() { return driver_.Stream(); }

  LaunchedDriver driver_;
  std::unique_ptr<LineDevice> device_;
};

INSTANTIATE_TEST_SUITE_P(Transports, TagReaderTest, ::testing::ValuesIn(kLineTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(TagReaderTest, ParallaxTagArrivesOnceAndGoesAfterItsTimeOut) {
  Start("TypeParallax", "1");
  PrimeParallax();
  ASSERT_TRUE(device_->Write("\n0123456789\r"));
  ASSERT_TRUE(Stream().WaitForKey("RFIDSense", {{"addr", "0123456789"}})) << Transcript(Stream().Packets());
  // Seen again well within its time-out: no second arrival.
  ASSERT_TRUE(device_->Write("\n0123456789\r"));
  const auto gone = Stream().WaitForKey("RFIDNoSense", {{"addr", "0123456789"}}, kGoneWithin);
  ASSERT_TRUE(gone) << Transcript(Stream().Packets());
  EXPECT_EQ(CountReports(Stream().Packets(), "RFIDSense", "0123456789"), 1u) << Transcript(Stream().Packets());
  EXPECT_EQ(gone->keys.size(), 2u) << Describe(*gone);
}

TEST_P(TagReaderTest, OrvoFrameGivesItsHexadecimalAddress) {
  Start("TypeOrvo", "60");
  PrimeOrvo();
  ASSERT_TRUE(device_->Write("\x04\x15\xab\xcd "));
  const auto report = Stream().WaitForKey("RFIDSense", {{"addr", "0415ABCD"}});
  ASSERT_TRUE(report) << Transcript(Stream().Packets());
  EXPECT_EQ(report->keys.size(), 2u) << Describe(*report);
}

TEST_P(TagReaderTest, FrameSplitAcrossReadsIsOneTag) {
  Start("TypeParallax", "60");
  DebugOn();
  ASSERT_TRUE(device_->Write("\n0123"));
  // The first half has been read before the second is written.
  ASSERT_TRUE(driver_.ExpectLog("read 5 bytes (\n0123)", 4));
  ASSERT_TRUE(device_->Write("456789\r"));
  EXPECT_TRUE(Stream().WaitForKey("RFIDSense", {{"addr", "0123456789"}})) << Transcript(Stream().Packets());
}

TEST_P(TagReaderTest, NoiseBetweenFramesIsDiscardedWithALine) {
  Start("TypeParallax", "60");
  PrimeParallax();
  ASSERT_TRUE(device_->Write("\n1111111111\r\x01\x02junk\n2222222222\r"s));
  EXPECT_TRUE(driver_.ExpectLog("RFID: discarded 6 bytes outside a tag frame", 4));
  EXPECT_TRUE(Stream().WaitForKey("RFIDSense", {{"addr", "1111111111"}})) << Transcript(Stream().Packets());
  EXPECT_TRUE(Stream().WaitForKey("RFIDSense", {{"addr", "2222222222"}})) << Transcript(Stream().Packets());
}

TEST_P(TagReaderTest, ParallaxFramesThatAreNoTagReportNothing) {
  Start("TypeParallax", "60");
  PrimeParallax();
  ASSERT_TRUE(
      device_->Write("\n\r\n  \r\nA\r\n0123456789A\r\n01234567ab\r\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0b\r"s));
  ASSERT_TRUE(device_->Write("\n0415ABCDEF\r"));
  ASSERT_TRUE(Stream().WaitForKey("RFIDSense", {{"addr", "0415ABCDEF"}})) << Transcript(Stream().Packets());
  for (const auto& packet : Stream().Pump()) {
    if (packet.IsKeyValue()) {
      EXPECT_EQ(packet.Key("addr"), "0415ABCDEF") << Describe(packet);
    }
  }
}

TEST_P(TagReaderTest, ReaderGoingAwayEndsTheDriverWithItsLine) {
  Start("TypeParallax", "60");
  PrimeParallax();
  device_->GoAway();
  const auto line = Stream().WaitForLog("system error from RFID port: ");
  ASSERT_TRUE(line) << Transcript(Stream().Packets());
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

TEST_P(TagReaderTest, UnknownReaderTypeDiscardsEverything) {
  Start("TypeAcme", "1");
  DebugOn();
  ASSERT_TRUE(device_->Write("\n\r"));
  ASSERT_TRUE(driver_.ExpectLog("read 2 bytes (\n\r)", 4));
  EXPECT_TRUE(driver_.ExpectLog(
      "RFID: reader type (TypeAcme) is neither TypeParallax nor TypeOrvo; reader data is discarded", 4));
  ASSERT_TRUE(device_->Write("\n0123456789\r\x12\x34 "));
  ASSERT_TRUE(Stream().WaitForLog("read 15 bytes ("));
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('q')));
  EXPECT_TRUE(driver_.ExpectLog("The RFID pnx has been asked to quit. (1)", 2));
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
  for (const auto& packet : Stream().Pump()) EXPECT_FALSE(packet.IsKeyValue()) << Describe(packet);
}

TEST_P(TagReaderTest, UnitCommandsGetNoAnswerAtAll) {
  Start("TypeParallax", "60");
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "0123456789"}, {"PkID", "7"}})));
  EXPECT_TRUE(driver_.ExpectLog("we think we're in a multipacket", 1));
  // The debug command after it shows the packet has been dealt with.
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  ASSERT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  ASSERT_TRUE(driver_.ExpectLog("DEBUG MODE OFF", 4));
  for (const auto& packet : Stream().Pump()) {
    EXPECT_FALSE(packet.IsKeyValue()) << Describe(packet);
    EXPECT_EQ(packet.text.find("error handling command"), std::string::npos) << Describe(packet);
  }
  EXPECT_EQ(device_->Received(), "") << "nothing is ever sent to the reader";
}

TEST_P(TagReaderTest, PingEndsTheDriverLikeQuit) {
  Start("TypeOrvo", "60");
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('P')));
  EXPECT_TRUE(driver_.ExpectLog("The RFID pnx has been asked to quit. (2)", 2));
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

// --- without a reader, or on the serial line only ----------------------------

// Starts the driver on a pseudo-terminal with `reader_positions` after the
// host's own positions.
::testing::AssertionResult StartOnPty(LaunchedDriver& driver, PtyDevice& pty,
                                      const std::vector<std::string>& reader_positions) {
  if (!pty.IsOpen()) return ::testing::AssertionFailure() << "no pseudo-terminal";
  std::vector<std::string> line = {ProgramPath("tagreader"), pty.SlavePath()};
  for (auto& position : driver.HostPositions("e2e")) line.push_back(position);
  line.insert(line.end(), reader_positions.begin(), reader_positions.end());
  auto started = driver.Start(line, kGreeting);
  if (!started) return started;
  return driver.ExpectLog("RFID READY.", 1);
}

TEST(TagReaderSerial, TheReaderTypeChoosesTheLineSpeed) {
  struct Case {
    const char* type;
    speed_t speed;
  };
  const Case cases[] = {
      {"TypeParallax", B2400}, {"typeparallax", B2400}, {"TypeOrvo", B9600},
      {"TYPEORVO", B9600},     {"TypeAcme", B9600},  // the line's own default stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    PtyDevice pty;
    LaunchedDriver driver;
    ASSERT_TRUE(StartOnPty(driver, pty, {c.type, "10"}));
    EXPECT_TRUE(driver.Process().WaitForOutput("RFID opened port!\r\n")) << driver.Process().Output();
    const termios settings = pty.Settings();
    EXPECT_EQ(cfgetospeed(&settings), c.speed);
    EXPECT_EQ(settings.c_lflag & ICANON, 0u) << "the line must be raw";
    ASSERT_TRUE(driver.Host().Send(EncodeCcm('q')));
    EXPECT_TRUE(driver.ExpectLog("The RFID pnx has been asked to quit. (1)", 2));
    EXPECT_EQ(driver.Process().WaitForExit(), 0);
  }
}

TEST(TagReaderSerial, WithoutReaderPositionsEverythingIsDiscarded) {
  PtyDevice pty;
  LaunchedDriver driver;
  ASSERT_TRUE(StartOnPty(driver, pty, {}));
  ASSERT_TRUE(pty.Write("\n0123456789\r"));
  EXPECT_TRUE(
      driver.ExpectLog("RFID: reader type () is neither TypeParallax nor TypeOrvo; reader data is discarded", 4));
  ASSERT_TRUE(driver.Host().Send(EncodeCcm('q')));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
  for (const auto& packet : driver.Stream().Pump()) EXPECT_FALSE(packet.IsKeyValue()) << Describe(packet);
}

TEST(TagReaderSerial, AMissingTimeOutIsZero) {
  PtyDevice pty;
  LaunchedDriver driver;
  ASSERT_TRUE(StartOnPty(driver, pty, {"TypeParallax"}));
  ASSERT_TRUE(pty.Write("\n0123456789\r"));
  ASSERT_TRUE(driver.Stream().WaitForKey("RFIDSense", {{"addr", "0123456789"}}));
  // Gone at the first sweep, about 4.1 s on.
  EXPECT_TRUE(driver.Stream().WaitForKey("RFIDNoSense", {{"addr", "0123456789"}}, kGoneWithin))
      << Transcript(driver.Stream().Packets());
}

TEST(TagReaderSerial, MissingSerialPortStillSaysReadyAndEnds) {
  LaunchedDriver driver;
  ASSERT_TRUE(driver.Start({ProgramPath("tagreader"), "/dev/no-such-reader", "127.0.0.1",
                            std::to_string(driver.Host().Port()), "e2e", "TypeParallax", "10"},
                           kGreeting));
  EXPECT_TRUE(driver.ExpectLog("RFID Opening device....", 1));
  EXPECT_TRUE(driver.ExpectLog("RFID: unable to find a serial port named: /dev/no-such-reader", 4));
  EXPECT_TRUE(driver.ExpectLog("RFID READY.", 1));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
}

}  // namespace
}  // namespace testsupport
