// rangefinder end to end: the program against a fake host and a range
// finder, one body run over each transport (pseudo-terminal and loopback
// TCP), plus what only one transport or command line has.
//
// The driver runs with debug on in the transport bodies: a frame such as
// "Rs01\r" is then dropped with a debug line naming it, and since the
// sensor's bytes are read in order, that line proves that everything written
// before it has gone through the filter.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/driver_launch.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

const std::string kGreeting = "MaxSonar:e2e";

std::string Frames(int range, int times) {
  char frame[8];
  std::snprintf(frame, sizeof frame, "R%03d\r", range);
  std::string all;
  for (int i = 0; i < times; ++i) all += frame;
  return all;
}

// The analog reports of unit A1 among `packets`, as their four digits; a
// packet that is not exactly the 17-byte report fails the test.
std::vector<std::string> Reports(const std::vector<HostPacket>& packets) {
  std::vector<std::string> digits;
  for (const auto& p : packets) {
    if (p.kind != 'M') continue;
    EXPECT_EQ(p.raw.size(), 17u) << Describe(p);
    EXPECT_EQ(p.raw.substr(0, 12), std::string("M\x11"
                                               "a\x01"
                                               "LX\x00"
                                               "0A00\x00",
                                               12))
        << Describe(p);
    EXPECT_EQ(p.raw.back(), '\r') << Describe(p);
    digits.push_back(p.raw.substr(12, 4));
  }
  return digits;
}

// Starts a driver whose command line ends in `tail` and waits for its
// ready line; the line is positions 5 on, the device's positions after.
class RangeFinderRun {
 public:
  bool Start(LineDevice& device, const std::vector<std::string>& filter) {
    std::vector<std::string> middle = driver_.HostPositions("e2e");
    middle.insert(middle.end(), filter.begin(), filter.end());
    const auto line = device.CommandLine(ProgramPath("rangefinder"), middle, DeviceAt::ThirdAndSecondLast);
    return driver_.Start(line, kGreeting) && device.AwaitDriver() && driver_.ExpectLog("MaxSonar: READY!", 2);
  }

  // Switches debug on and waits for the driver to say so.
  bool DebugOn() { return driver_.Host().Send(EncodeCcm('D')) && driver_.ExpectLog("MaxSonar debug mode now ON", 4); }

  // Writes a frame that holds no range and waits for its debug line: what
  // the device sent before has then been read.
  bool Sync(LineDevice& device) {
    char marker[8];
    std::snprintf(marker, sizeof marker, "Rs%02d\r", ++syncs_ % 100);
    const std::string line = "MaxSonar: dropped a frame without three digits (" + std::string(marker, 4) + "/13)";
    return device.Write(marker) && driver_.Stream().WaitForLog(line).has_value();
  }

  // The reports that reached the host since the last call.
  std::vector<std::string> NewReports() {
    const auto& all = driver_.Stream().Pump();
    std::vector<HostPacket> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return Reports(fresh);
  }

  LaunchedDriver& Driver() { return driver_; }

 private:
  LaunchedDriver driver_;
  int syncs_ = 0;
  size_t seen_ = 0;
};

// --- one body per transport ------------------------------------------------

class RangeFinderTest : public ::testing::TestWithParam<Transport> {
 protected:
  // Window 3, threshold 3, debug on.
  void SetUp() override {
    device_ = MakeLineDevice(GetParam());
    ASSERT_TRUE(device_->IsReady());
    ASSERT_TRUE(run_.Start(*device_, {"3", "3"})) << run_.Driver().Process().Output();
    ASSERT_TRUE(run_.DebugOn());
    // A TCP sensor's first chunk is dropped when it is longer than a frame;
    // a lone carriage return is not, and gets this out of the way.
    ASSERT_TRUE(device_->Write("\r"));
    ASSERT_TRUE(Stream().WaitForLog("read ()"));
  }

  HostPacketStream& Stream() { return run_.Driver().Stream(); }
  bool Write(const std::string& bytes) { return device_->Write(bytes) && run_.Sync(*device_); }

  std::unique_ptr<LineDevice> device_;
  RangeFinderRun run_;
};

INSTANTIATE_TEST_SUITE_P(Transports, RangeFinderTest, ::testing::ValuesIn(kLineTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(RangeFinderTest, StartsWithItsLinesInOrder) {
  std::vector<std::string> order;
  for (const auto& p : Stream().Pump()) {
    if (p.IsLog() && p.level == 2) order.push_back(p.text);
  }
  const std::vector<std::string> expected = {"MaxSonar PNX connecting...", "about to create new max sonar parent",
                                             "past opening the port", "MaxSonar: READY!"};
  EXPECT_EQ(order, expected) << Transcript(Stream().Packets());
}

TEST_P(RangeFinderTest, SteadyRangeIsReportedOnceAsTheAnalogPacketOfA1) {
  ASSERT_TRUE(Write(Frames(123, 10)));
  EXPECT_EQ(run_.NewReports(), std::vector<std::string>{"007B"}) << Transcript(Stream().Packets());
  EXPECT_TRUE(Stream().WaitForLog("read (R123R123")) << "the debug line shows the frames without their returns";
}

TEST_P(RangeFinderTest, MoveBelowTheThresholdIsNotReportedAndAtItIs) {
  ASSERT_TRUE(Write(Frames(100, 4)));
  EXPECT_EQ(run_.NewReports(), std::vector<std::string>{"0064"});
  ASSERT_TRUE(Write(Frames(102, 3)));
  EXPECT_EQ(run_.NewReports(), std::vector<std::string>{});
  ASSERT_TRUE(Write(Frames(103, 3)));
  EXPECT_EQ(run_.NewReports(), std::vector<std::string>{"0067"});
}

TEST_P(RangeFinderTest, LostAndExtraBytesCostOnlyTheirFrame) {
  ASSERT_TRUE(Write(Frames(200, 4)));
  EXPECT_EQ(run_.NewReports(), std::vector<std::string>{"00C8"});
  // Cut blindly every five bytes, this stream would read 0 from the second
  // frame on and report a range of 0.
  ASSERT_TRUE(Write("R20\r" + Frames(200, 3) + "R20x0\r" + Frames(200, 3)));
  EXPECT_EQ(run_.NewReports(), std::vector<std::string>{}) << Transcript(Stream().Packets());
  EXPECT_TRUE(Stream().WaitForLog("MaxSonar: dropped a frame not closed by a carriage return (R20/13)"));
  EXPECT_TRUE(Stream().WaitForLog("MaxSonar: dropped a frame not closed by a carriage return (R20x0/13)"));
}

// A four-digit sensor's frames, several a second: the host hears once, at
// level 2, that frames arrive which this driver does not read, and gets no
// range made up from them.
TEST_P(RangeFinderTest, FourDigitFramesAreSaidOnceAndReportNothing) {
  for (int second = 0; second < 3; ++second) ASSERT_TRUE(Write("R1234\rR1234\rR1240\rR1234\rR1234\rR1234\r"));
  EXPECT_EQ(run_.NewReports(), std::vector<std::string>{}) << Transcript(Stream().Packets());
  const auto said = Stream().WaitForLog("MaxSonar: frames arrive that this driver does not read");
  ASSERT_TRUE(said) << Transcript(Stream().Packets());
  EXPECT_EQ(said->level, 2);
  EXPECT_FALSE(Stream().WaitForLog("MaxSonar: frames arrive that this driver does not read", 200ms)) << "said once";
}

TEST_P(RangeFinderTest, UnitCommandGetsItsLineAndNoAcknowledgement) {
  ASSERT_TRUE(run_.Driver().Host().Send(EncodeCommon({.command = '2', .address1 = "0", .address2 = "0"})));
  EXPECT_TRUE(run_.Driver().ExpectLog("got some other message", 2));
  // The host's next packet has been handled once its line is back.
  ASSERT_TRUE(run_.Driver().Host().Send(EncodeCcm('D')));
  ASSERT_TRUE(run_.Driver().ExpectLog("MaxSonar debug mode now OFF", 4));
  for (const auto& p : Stream().Packets()) {
    EXPECT_FALSE(p.IsKeyValue()) << Describe(p);
    EXPECT_FALSE(p.IsLog() && p.text.find("error handling command") != std::string::npos) << Describe(p);
  }
}

TEST_P(RangeFinderTest, PingEndsTheDriver) {
  ASSERT_TRUE(run_.Driver().Host().Send(EncodeCcm('P')));
  EXPECT_TRUE(run_.Driver().ExpectLog("The MaxSonar pnx has been asked to quit. (command ping)", 2));
  EXPECT_EQ(run_.Driver().Process().WaitForExit(), 0);
}

TEST_P(RangeFinderTest, SensorGoingAwayEndsTheDriverWithItsLine) {
  device_->GoAway();
  const auto line = Stream().WaitForLog("MaxSonar port error: ");
  ASSERT_TRUE(line) << Transcript(Stream().Packets());
  EXPECT_EQ(line->level, 4);
  EXPECT_NE(line->text.find(" restarting interface"), std::string::npos) << line->text;
  EXPECT_EQ(run_.Driver().Process().WaitForExit(), 0);
}

// --- the filter's settings from the command line --------------------------

struct DefaultsCase {
  const char* name;
  std::vector<std::string> filter;
};

class RangeFinderDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(RangeFinderDefaults, WindowFiftyAndThresholdThree) {
  const auto device = MakeLineDevice(Transport::Pty);
  RangeFinderRun run;
  ASSERT_TRUE(run.Start(*device, GetParam().filter)) << run.Driver().Process().Output();
  ASSERT_TRUE(run.DebugOn());
  const auto write = [&](const std::string& bytes) { return device->Write(bytes) && run.Sync(*device); };

  ASSERT_TRUE(write(Frames(77, 50)));
  EXPECT_EQ(run.NewReports(), std::vector<std::string>{}) << "the window is not full yet";
  ASSERT_TRUE(write(Frames(77, 1)));
  EXPECT_EQ(run.NewReports(), std::vector<std::string>{"004D"});
  // 26 of 50 make the new value the mode; 2 away is below the threshold,
  // 3 away is at it.
  ASSERT_TRUE(write(Frames(79, 26)));
  EXPECT_EQ(run.NewReports(), std::vector<std::string>{});
  ASSERT_TRUE(write(Frames(80, 26)));
  EXPECT_EQ(run.NewReports(), std::vector<std::string>{"0050"});
}

INSTANTIATE_TEST_SUITE_P(Lines, RangeFinderDefaults,
                         ::testing::Values(DefaultsCase{"Zeros", {"0", "0"}}, DefaultsCase{"NotNumbers", {"x", "-"}},
                                           DefaultsCase{"Negative", {"-1", "-3"}}, DefaultsCase{"Missing", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- without a device --------------------------------------------------------

TEST(RangeFinderBanner, ALineWithoutTheHostsPositionsEndsInTheErrorHandler) {
  DriverProcess driver({ProgramPath("rangefinder"), "/dev/ttyS0", "127.0.0.1"});
  EXPECT_TRUE(driver.WaitForExit().has_value());
  EXPECT_EQ(driver.Output(), "global exception while not connected to Quillard\n");
}

TEST(RangeFinderHostLink, NoHostWithinTenSecondsPrintsTheTimeoutLine) {
  PtyDevice device;
  DriverProcess driver(
      {ProgramPath("rangefinder"), device.SlavePath(), "127.0.0.1", std::to_string(UnusedLoopbackPort()), "e2e"});
  EXPECT_EQ(driver.WaitForExit(20s), 0);
  EXPECT_EQ(driver.Output(), "MaxSonar: Timeout waiting for answer from Quillard\r\n");
}

TEST(RangeFinderSerial, MissingPortStillLogsTheStartUpLinesThenEnds) {
  LaunchedDriver driver;
  ASSERT_TRUE(driver.Start(
      {ProgramPath("rangefinder"), "/dev/no-such-sensor", "127.0.0.1", std::to_string(driver.Host().Port()), "e2e"},
      kGreeting));
  EXPECT_TRUE(driver.ExpectLog("MaxSonar making local serial connection to port named (/dev/no-such-sensor)", 4));
  EXPECT_TRUE(driver.ExpectLog("MaxSonar: unable to find a serial port named: /dev/no-such-sensor", 4));
  EXPECT_TRUE(driver.ExpectLog("past opening the port", 2));
  EXPECT_TRUE(driver.ExpectLog("MaxSonar: READY!", 2));
  EXPECT_TRUE(driver.ExpectLog("maxsonar is quitting", 2));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
}

// --- what one transport has --------------------------------------------------

TEST(RangeFinderSerial, TheLineIsRawNineThousandSixHundredEightNOne) {
  PtyDevice pty;
  ASSERT_TRUE(pty.IsOpen());
  LaunchedDriver driver;
  ASSERT_TRUE(driver.Start(
      {ProgramPath("rangefinder"), pty.SlavePath(), "127.0.0.1", std::to_string(driver.Host().Port()), "e2e"},
      kGreeting));
  ASSERT_TRUE(driver.ExpectLog("MaxSonar: READY!", 2));
  const termios settings = pty.Settings();
  EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(settings.c_lflag & ICANON, 0u) << "the line must be raw";
}

TEST(RangeFinderTcp, LogsWhereItConnectsAndDropsALongFirstChunk) {
  TcpDevice device;
  ASSERT_TRUE(device.IsListening());
  LaunchedDriver driver;
  const std::string port = std::to_string(device.Port());
  ASSERT_TRUE(driver.Start({ProgramPath("rangefinder"), "IP", "127.0.0.1", std::to_string(driver.Host().Port()), "e2e",
                            "1", "1", "127.0.0.1", port, "-"},
                           kGreeting));
  ASSERT_TRUE(driver.Host().Send(EncodeCcm('D')));
  ASSERT_TRUE(driver.ExpectLog("MaxSonar debug mode now ON", 4));
  ASSERT_TRUE(device.Accept());
  EXPECT_TRUE(driver.ExpectLog("MaxSonar making IP connection to (127.0.0.1) port (" + port + ")", 4));
  EXPECT_TRUE(driver.ExpectLog("theAddress=(127.0.0.1)", 4));
  EXPECT_TRUE(driver.ExpectLog("theport = (" + port + ")", 4));
  ASSERT_TRUE(driver.ExpectLog("MaxSonar: READY!", 2));

  // What the sensor held from before the connection.
  ASSERT_TRUE(device.Write(Frames(100, 5)));
  ASSERT_TRUE(driver.ExpectLog("flushing  IP buffer of 25 bytes.", 4));
  ASSERT_TRUE(device.Write(Frames(200, 2)));
  const auto report = driver.Stream().WaitForPacket([](const HostPacket& p) { return p.kind == 'M'; });
  ASSERT_TRUE(report) << Transcript(driver.Stream().Packets());
  EXPECT_EQ(report->raw.substr(12, 4), "00C8");
  EXPECT_FALSE(driver.Stream().WaitForLog("port is open", 100ms)) << "a successful open is not logged";
}

}  // namespace
}  // namespace testsupport
