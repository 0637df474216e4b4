// lineio end to end: the program against a fake host and a device on a
// pseudo-terminal or on a loopback TCP connection. What does not depend on
// how the device is reached runs once over each transport.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/driver_launch.h"
#include "tests/support/c_host_checks.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/deadline.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/loopback.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

const std::string kTag = "DIY: ";

std::string Log(const std::string& text) { return kTag + text; }

// The data packet the driver sends for one frame.
std::string DataPacket(const std::string& frame) {
  std::string packet = "D";
  packet += static_cast<char>(frame.size() + 10);
  packet += std::string("a\0Ds\x80" "0D", 7);
  packet += static_cast<char>(frame.size());
  return packet + frame;
}

// A "p" command: terminator mode ("1" on) and its character, maximum
// length, quiet seconds.
std::string Framing(char terminatorOn, char terminator, char maxLength, char quietSeconds) {
  return EncodeCCcm('p', std::string{terminatorOn, terminator, maxLength, quietSeconds});
}

// The running driver and what both fixtures below do with it. The driver
// is ended in TearDown, before a fixture's own device goes away.
template <class TestBase>
class LineioFixture : public TestBase {
 protected:
  void TearDown() override { driver_.Stop(); }

  void Send(const std::string& packet) { ASSERT_TRUE(host_.Send(packet)); }

  void ExpectLog(const std::string& text, int level) { ASSERT_TRUE(HostGotLog(packets_, Log(text), level)); }

  std::optional<CPacket> NextData() { return packets_.WaitForData(); }

  // Sends CCM "Q" and waits for the driver to end.
  void Quit() {
    Send(EncodeCCcm('Q'));
    EXPECT_EQ(driver_.Process().WaitForExit(), std::optional<int>(0));
  }

  LaunchedDriver driver_;
  FakeHost& host_ = driver_.Host();
  CPacketStream packets_{driver_.Host()};
};

class LineioTransportTest : public LineioFixture<::testing::TestWithParam<Transport>> {
 protected:
  // Starts lineio on the device, checks its greeting and waits for "Ready !".
  void StartDriver() {
    ASSERT_TRUE(device_->IsReady());
    ASSERT_TRUE(driver_.Start(
        device_->CommandLine(ProgramPath("lineio"), driver_.HostPositions("workbench"), DeviceAt::LastTwo),
        "Hello from DIY: workbench"));
    ASSERT_TRUE(device_->AwaitDriver());
    ASSERT_TRUE(packets_.WaitForLog(Log("Ready !"))) << packets_.Transcript() << driver_.Process().Output();
  }

  std::unique_ptr<LineDevice> device_ = MakeLineDevice(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Transports, LineioTransportTest, ::testing::ValuesIn(kLineTransports),
                         [](const ::testing::TestParamInfo<Transport>& info) { return NameOf(info.param); });

TEST_P(LineioTransportTest, FrameEndsOnTheCarriageReturn) {
  StartDriver();
  ASSERT_TRUE(device_->Write("AB\r"));
  const auto data = NextData();
  ASSERT_TRUE(data) << packets_.Transcript();
  EXPECT_EQ(data->raw, std::string("D\x0D" "a\0Ds\x80" "0D\x03" "AB\r", 13));
  Quit();
}

TEST_P(LineioTransportTest, FrameEndsOnMaximumLength) {
  StartDriver();
  Send(Framing('0', 0, 4, 0));
  ExpectLog("Set params", 3);
  ASSERT_TRUE(device_->Write("abcdefghij"));
  for (const std::string frame : {"abcd", "efgh"}) {
    const auto data = NextData();
    ASSERT_TRUE(data) << packets_.Transcript();
    EXPECT_EQ(data->raw, DataPacket(frame));
  }
  Quit();
}

TEST_P(LineioTransportTest, FrameEndsOnQuietTime) {
  StartDriver();
  Send(Framing('0', 0, 0, 1));
  ExpectLog("Set params", 3);
  ASSERT_TRUE(device_->Write("xy\rz"));
  const auto data = NextData();
  ASSERT_TRUE(data) << packets_.Transcript();
  EXPECT_EQ(data->raw, DataPacket("xy\rz"));
  Quit();
}

TEST_P(LineioTransportTest, LongestFrameIs243Bytes) {
  StartDriver();
  std::string bytes;
  for (int i = 0; i < 250; ++i) bytes += static_cast<char>('0' + i % 10);
  ASSERT_TRUE(device_->Write(bytes));
  const auto data = NextData();
  ASSERT_TRUE(data) << packets_.Transcript();
  EXPECT_EQ(data->data, bytes.substr(0, 243));
  EXPECT_EQ(data->Byte(1), 253);
  // The seven bytes after it wait for a terminator of their own.
  ASSERT_TRUE(device_->Write("\r"));
  const auto rest = NextData();
  ASSERT_TRUE(rest) << packets_.Transcript();
  EXPECT_EQ(rest->data, bytes.substr(243) + "\r");
  Quit();
}

TEST_P(LineioTransportTest, DebugModeToggles) {
  StartDriver();
  Send(EncodeCCcm('D'));
  ExpectLog("Entering Debug Mode", 2);
  ASSERT_TRUE(device_->Write("Q\r"));
  ExpectLog("Got the terminator", 4);
  ASSERT_TRUE(NextData());
  Send(EncodeCCcm('D'));
  ExpectLog("Exiting Debug Mode", 2);
  Quit();
}

// The device is served a byte at a time: in debug mode each byte is dumped
// alone, in order, however many arrive in one write.
TEST_P(LineioTransportTest, DebugModeDumpsEachDeviceByteAlone) {
  StartDriver();
  Send(EncodeCCcm('D'));
  ExpectLog("Entering Debug Mode", 2);
  ASSERT_TRUE(device_->Write("AB\r"));
  ASSERT_TRUE(NextData()) << packets_.Transcript();
  std::vector<std::string> dumped;
  for (const CPacket& packet : packets_.Packets()) {
    const std::string_view text(packet.text);
    // A dump: the tag, then "XX " for each byte, then "@" and the stamp.
    const size_t at = text.find('@');
    if (!packet.IsLog() || text.rfind(kTag, 0) != 0 || at == std::string_view::npos) continue;
    dumped.emplace_back(text.substr(kTag.size(), at - kTag.size()));
  }
  // The first three dumps are the bytes as they came; the data packet's
  // own dump follows.
  ASSERT_GE(dumped.size(), 3u) << packets_.Transcript();
  EXPECT_EQ(std::vector<std::string>(dumped.begin(), dumped.begin() + 3),
            (std::vector<std::string>{"41 ", "42 ", "0D "}));
  Quit();
}

TEST_P(LineioTransportTest, QuitLogsAndEnds) {
  StartDriver();
  Send(EncodeCCcm('Q'));
  ExpectLog(" service function has been asked to quit.", 2);
  EXPECT_EQ(driver_.Process().WaitForExit(), std::optional<int>(0));
}

TEST_P(LineioTransportTest, RawDataReachesTheDeviceUnchanged) {
  StartDriver();
  const std::string bytes("\x00\x01\r\n\xFF" "AT", 7);
  Send(EncodeCRawData(bytes));
  EXPECT_TRUE(device_->WaitForReceived([&](const std::string& got) { return got == bytes; }))
      << device_->Received();
  Quit();
}

TEST_P(LineioTransportTest, RawCountNeverReachesPastThePacket) {
  StartDriver();
  // A long unit command first, whose bytes must not show up in the raw
  // command after it.
  CHostFields fields;
  fields.command = '3';
  std::string longer = EncodeCHostPacket(fields);
  longer.insert(14, std::string(30, 'Z'));
  longer[1] = static_cast<char>(longer.size());
  Send(longer);
  ASSERT_TRUE(packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; })) << packets_.Transcript();
  // Byte 9 announces 200 bytes; the packet holds "ab" and its carriage return.
  std::string raw = EncodeCCcm('X', std::string("\xC8" "ab", 3));
  raw = raw.substr(0, 12) + "\r";
  raw[1] = static_cast<char>(raw.size());
  Send(raw);
  Send(EncodeCRawData("!"));
  EXPECT_TRUE(device_->WaitForReceived([](const std::string& got) { return got.find('!') != std::string::npos; }));
  EXPECT_EQ(device_->Received(), "ab\r!");
  Quit();
}

TEST_P(LineioTransportTest, DtrCommandReportsWhatThePortAllows) {
  StartDriver();
  // A pseudo-terminal has no modem lines: both changes fail and are logged.
  Send(EncodeCCcm('d', "1"));
  ExpectLog("Error asserting DTR", 4);
  Send(EncodeCCcm('d', "0"));
  ExpectLog("Error clearing DTR", 4);
  Quit();
}

TEST_P(LineioTransportTest, FramingCommandLogsWhatItEnables) {
  StartDriver();
  Send(Framing('1', ';', 5, 2));
  ExpectLog("Enabled Term Char", 3);
  ExpectLog("Enabled MaxLen", 3);
  ExpectLog("Enabled Timeout", 3);
  ExpectLog("Set params", 3);
  // Terminator mode wins over the maximum length.
  ASSERT_TRUE(device_->Write("abcdefg;"));
  const auto data = NextData();
  ASSERT_TRUE(data) << packets_.Transcript();
  EXPECT_EQ(data->data, "abcdefg;");
  Quit();
}

TEST_P(LineioTransportTest, SimulatedInputIsFramedLikeDeviceInput) {
  StartDriver();
  Send(EncodeCCcm('x', std::string("\x06" "41420D", 7)));
  ExpectLog("Got request to simulate input", 4);
  const auto data = NextData();
  ASSERT_TRUE(data) << packets_.Transcript();
  EXPECT_EQ(data->data, "AB\r");
  EXPECT_EQ(device_->Received(), "");
  Quit();
}

TEST_P(LineioTransportTest, OtherCcmLettersAreNotImplemented) {
  StartDriver();
  for (const char letter : {'A', 'M', 'P', 'R', 'Z'}) {
    Send(EncodeCCcm(letter));
    ExpectLog(" Unimplemented CCM command--No Action", 4);
  }
  Quit();
}

TEST_P(LineioTransportTest, UnitCommandIsEchoedWithZeroAndNotSentToTheDevice) {
  StartDriver();
  CHostFields fields;
  fields.command = '2';
  fields.house = '4';
  fields.unit = '7';
  fields.code = '9';
  const std::string command = EncodeCHostPacket(fields);
  Send(command);
  const auto echo = packets_.WaitFor([](const CPacket& p) { return p.kind == 'X'; });
  ASSERT_TRUE(echo) << packets_.Transcript();
  std::string expected = command;
  expected[7] = '\0';
  EXPECT_EQ(echo->raw, expected);
  Send(EncodeCRawData("."));
  EXPECT_TRUE(device_->WaitForReceived([](const std::string& got) { return !got.empty(); }));
  EXPECT_EQ(device_->Received(), ".");
  Quit();
}

TEST_P(LineioTransportTest, PacketInSeveralSegmentsIsReadWhole) {
  StartDriver();
  const std::string raw = EncodeCRawData("split");
  Send(raw.substr(0, 3));
  Send(raw.substr(3, 8));
  Send(raw.substr(11));
  EXPECT_TRUE(device_->WaitForReceived([](const std::string& got) { return got == "split"; })) << device_->Received();
  Quit();
}

TEST_P(LineioTransportTest, DeviceGoingAwayEndsTheDriver) {
  StartDriver();
  device_->GoAway();
  ExpectLog("Quitting. Unspecified response from port drivers.", 4);
  EXPECT_EQ(driver_.Process().WaitForExit(), std::optional<int>(0));
}

// A host packet whose bytes come apart waits across turns of the loop while
// the device goes on being served, and is handled once its rest is in.
TEST_P(LineioTransportTest, PacketInPiecesWaitsWhileTheDeviceIsServed) {
  StartDriver();
  const std::string raw = EncodeCRawData("later");
  Send(raw.substr(0, 5));
  // Each frame is written only after the one before came out, so the
  // driver has looked at the waiting host bytes in between.
  for (const std::string frame : {"AB\r", "CD\r", "EF\r"}) {
    ASSERT_TRUE(device_->Write(frame));
    const auto data = NextData();
    ASSERT_TRUE(data) << packets_.Transcript();
    EXPECT_EQ(data->data, frame);
  }
  Send(raw.substr(5));
  EXPECT_TRUE(device_->WaitForReceived([](const std::string& got) { return got == "later"; }))
      << device_->Received();
  Quit();
}

// A device that sends without pause: each turn of the loop takes one read's
// worth from it and then serves the host, so commands (a quit among them)
// are not held up behind the flood.
TEST_P(LineioTransportTest, HostIsServedWhileTheDeviceFloods) {
  StartDriver();
  std::jthread flood([this](std::stop_token stop) {
    const std::string chunk(4096, 'f');
    const Deadline bound(20s);
    while (!stop.stop_requested() && !bound.Passed() && device_->Write(chunk)) {
    }
  });
  ASSERT_TRUE(NextData()) << packets_.Transcript();

  CHostFields fields;
  fields.command = '2';
  fields.transaction = '7';
  Send(EncodeCHostPacket(fields));
  EXPECT_TRUE(packets_.WaitFor([](const CPacket& p) { return p.kind == 'X' && p.Byte(3) == '7'; }, 2s))
      << packets_.Transcript();

  Send(EncodeCCcm('Q'));
  // The host goes on reading meanwhile, so the driver's data packets never
  // hold it up.
  EXPECT_TRUE(host_.WaitUntil([this] { return !driver_.Process().Running(); }, 2s));
  EXPECT_EQ(driver_.Process().WaitForExit(), std::optional<int>(0));
}

// A device that has stopped reading: a pseudo-terminal whose other side is
// never read, or a TCP peer that accepted with a small receive buffer and
// never reads. The driver's writes to it fill the buffers and then stall.
class UnreadDevice {
 public:
  explicit UnreadDevice(Transport transport) : transport_(transport) {
    if (transport == Transport::Pty) {
      master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
      if (master_.valid() && grantpt(master_.get()) == 0 && unlockpt(master_.get()) == 0) {
        const char* name = ptsname(master_.get());
        if (name != nullptr) path_ = name;
      }
    } else {
      listener_ = ListenOnLoopback(0, port_);
      const int small = 4096;
      if (listener_.valid()) setsockopt(listener_.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
  }

  bool IsReady() const { return transport_ == Transport::Pty ? !path_.empty() : listener_.valid(); }

  std::vector<std::string> CommandLine(const std::vector<std::string>& hostPositions) const {
    std::vector<std::string> line = {ProgramPath("lineio"), transport_ == Transport::Pty ? path_ : "IP"};
    line.insert(line.end(), hostPositions.begin(), hostPositions.end());
    if (transport_ != Transport::Pty) {
      line.push_back("127.0.0.1");
      line.push_back(std::to_string(port_));
    }
    return line;
  }

  // TCP: takes the driver's connection (and never reads it).
  bool AwaitDriver() {
    if (transport_ == Transport::Pty) return true;
    peer_ = AcceptWithin(listener_.get(), 5s);
    return peer_.valid();
  }

 private:
  Transport transport_;
  UniqueFd master_;
  std::string path_;
  UniqueFd listener_;
  UniqueFd peer_;
  int port_ = 0;
};

class LineioUnreadDeviceTest : public LineioFixture<::testing::TestWithParam<Transport>> {
 protected:
  void StartDriver() {
    ASSERT_TRUE(device_.IsReady());
    ASSERT_TRUE(driver_.Start(device_.CommandLine(driver_.HostPositions("stall")), "Hello from DIY: stall"));
    ASSERT_TRUE(device_.AwaitDriver());
    ASSERT_TRUE(packets_.WaitForLog(Log("Ready !"))) << packets_.Transcript();
  }

  UnreadDevice device_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Transports, LineioUnreadDeviceTest, ::testing::ValuesIn(kLineTransports),
                         [](const ::testing::TestParamInfo<Transport>& info) { return NameOf(info.param); });

// Raw data is written until the device's buffers are full. The write that
// stalls gives up after five seconds with a level-4 line, its command is
// answered failed, and a quit is still obeyed.
TEST_P(LineioUnreadDeviceTest, StalledWriteGivesUpAndQuitIsObeyed) {
  StartDriver();
  const std::string stallLine = Log("Device write given up: the device took nothing for 5 seconds, 50 bytes not sent whole");
  std::optional<CPacket> stall;
  // Raw commands in batches (a TCP peer's buffers take megabytes), each
  // followed by a unit command whose echo shows that the driver has handled
  // them: the host never runs far ahead of the driver.
  std::string batch;
  for (int i = 0; i < 400; ++i) batch += EncodeCRawData(std::string(50, 'r'));
  const Deadline filling(60s);
  for (char marker = 0; !stall && !filling.Passed(); ++marker) {
    Send(batch);
    CHostFields fields;
    fields.command = '1';
    fields.transaction = static_cast<std::uint8_t>(marker);
    Send(EncodeCHostPacket(fields));
    ASSERT_TRUE(packets_.WaitFor(
        [marker](const CPacket& p) { return p.kind == 'X' && p.Byte(8) == '1' && p.Byte(3) == static_cast<std::uint8_t>(marker); },
        10s))
        << packets_.Transcript();
    stall = packets_.WaitFor([&](const CPacket& p) { return p.IsLog() && p.text == stallLine; }, 0ms);
  }
  ASSERT_TRUE(stall) << packets_.Transcript();
  EXPECT_EQ(stall->level, 4);
  const Deadline quitBound(10s);
  EXPECT_TRUE(packets_.WaitFor([](const CPacket& p) { return p.kind == 'X' && p.Byte(8) == 'X' && p.Byte(7) == 0xFF; },
                               0ms))
      << packets_.Transcript();

  Send(EncodeCCcm('Q'));
  EXPECT_TRUE(packets_.WaitForLog(Log(" service function has been asked to quit."), 10s)) << packets_.Transcript();
  EXPECT_TRUE(host_.WaitUntil([this] { return !driver_.Process().Running(); }, 10s));
  EXPECT_FALSE(quitBound.Passed());
  EXPECT_EQ(driver_.Process().WaitForExit(), std::optional<int>(0));
}

// What only a serial port shows: line settings, terminal checks, settings
// put back; and the start-up paths, which do not depend on the device.
class LineioTest : public LineioFixture<::testing::Test> {
 protected:
  // Starts lineio on the pseudo-terminal and waits for "Ready !".
  void StartOnPty(const std::vector<std::string>& settings = {"8", "8", "N", "1"}) {
    ASSERT_TRUE(pty_.IsOpen());
    std::vector<std::string> line = {ProgramPath("lineio"), pty_.SlavePath()};
    for (const auto& position : driver_.HostPositions("workbench")) line.push_back(position);
    line.insert(line.end(), settings.begin(), settings.end());
    ASSERT_TRUE(driver_.Start(line, "Hello from DIY: workbench"));
    ASSERT_TRUE(packets_.WaitForLog(Log("Ready !"))) << packets_.Transcript();
  }

  PtyDevice pty_;
};

TEST_F(LineioTest, BannerAndTooFewArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {{}, "DIY PNX version 2.0\r", 0},
      {{"ttyS0"}, "Not enough arguments.  I give up. \n", 1},
      {{"ttyS0", "127.0.0.1"}, "Not enough arguments.  I give up. \n", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {ProgramPath("lineio")};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    DriverProcess driver(line);
    EXPECT_EQ(driver.WaitForExit(), std::optional<int>(c.status));
    EXPECT_EQ(driver.Output(), c.output);
  }
}

TEST_F(LineioTest, HostThatDoesNotListenEndsWithStatusOne) {
  const int port = UnusedLoopbackPort();
  DriverProcess driver({ProgramPath("lineio"), pty_.SlavePath(), "127.0.0.1", std::to_string(port), "x"});
  EXPECT_EQ(driver.WaitForExit(), std::optional<int>(1));
  EXPECT_EQ(driver.Output(), "Unable to open the socket.\n");
}

TEST_F(LineioTest, GreetingCarriesTheNameCutToFifteenCharacters) {
  struct Case {
    std::vector<std::string> arguments;
    std::string greeting;
  };
  const Case cases[] = {
      {{"abcdefghijklmnopqrst"}, "Hello from DIY: abcdefghijklmno"},
      {{}, "Hello from DIY: "},
  };
  for (const auto& c : cases) {
    LaunchedDriver driver;
    CPacketStream packets(driver.Host());
    std::vector<std::string> line = {ProgramPath("lineio"), pty_.SlavePath(), "127.0.0.1",
                                     std::to_string(driver.Host().Port())};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_TRUE(driver.Start(line, c.greeting));
    EXPECT_TRUE(packets.WaitForLog(Log("Ready !"))) << packets.Transcript();
    ASSERT_TRUE(driver.Host().Send(EncodeCCcm('Q')));
    EXPECT_EQ(driver.Process().WaitForExit(), std::optional<int>(0));
  }
}

TEST_F(LineioTest, LineSettingsFromTheCommandLine) {
  struct Case {
    std::vector<std::string> settings;
    speed_t speed;
    bool twoStopBits;
  };
  // A pseudo-terminal keeps speed and stop bits; it forces eight bits
  // without parity, so character size and parity are covered by the unit
  // tests of the settings.
  const Case cases[] = {
      {{"8", "8", "E", "2"}, B9600, true},
      {{"16", "8", "N", "1"}, B300, false},
      {{"14", "7", "O", "1", "-", "Y"}, B115200, false},
  };
  for (const auto& c : cases) {
    PtyDevice pty;
    LaunchedDriver driver;
    CPacketStream packets(driver.Host());
    const termios before = pty.Settings();
    std::vector<std::string> line = {ProgramPath("lineio"), pty.SlavePath()};
    for (const auto& position : driver.HostPositions("line")) line.push_back(position);
    line.insert(line.end(), c.settings.begin(), c.settings.end());
    ASSERT_TRUE(driver.Start(line, "Hello from DIY: line"));
    ASSERT_TRUE(packets.WaitForLog(Log("Ready !"))) << packets.Transcript();
    const termios settings = pty.Settings();
    EXPECT_EQ(cfgetospeed(&settings), c.speed);
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(settings.c_lflag & ICANON, 0u);

    // Quitting puts the settings back as they were found.
    ASSERT_TRUE(driver.Host().Send(EncodeCCcm('Q')));
    EXPECT_EQ(driver.Process().WaitForExit(), std::optional<int>(0));
    const termios after = pty.Settings();
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

// The one test that waits for real time to pass: a partial frame is dropped
// after seven quiet seconds. The debug line of the quiet-time step tells
// when it has happened, so nothing depends on a sleep.
TEST_F(LineioTest, PartialFrameIsDroppedAfterSevenQuietSeconds) {
  StartOnPty();
  Send(EncodeCCcm('D'));
  ExpectLog("Entering Debug Mode", 2);
  Send(Framing('0', 0, 4, 0));
  ExpectLog("Set params", 3);
  ASSERT_TRUE(pty_.Write("abcdef"));
  auto data = NextData();
  ASSERT_TRUE(data) << packets_.Transcript();
  EXPECT_EQ(data->data, "abcd");
  ASSERT_TRUE(packets_.WaitForLog(Log("Got to Input Service -- timeout with chars"), 15s))
      << packets_.Transcript();
  ASSERT_TRUE(pty_.Write("wxyz"));
  data = NextData();
  ASSERT_TRUE(data) << packets_.Transcript();
  EXPECT_EQ(data->data, "wxyz");
  Quit();
}

TEST_F(LineioTest, PacketWithABadLengthEndsTheDriverOnceTheHostLetsGo) {
  struct Case {
    const char* name;
    std::string packet;
  };
  const Case cases[] = {
      {"one byte above the longest", EncodeCRaw(63, std::string(61, 'x'))},
      {"shorter than its own header", EncodeCRaw(1, "abc")},
  };
  for (const auto& c : cases) {
    PtyDevice pty;
    LaunchedDriver driver;
    CPacketStream packets(driver.Host());
    std::vector<std::string> line = {ProgramPath("lineio"), pty.SlavePath()};
    for (const auto& position : driver.HostPositions("n")) line.push_back(position);
    ASSERT_TRUE(driver.Start(line, "Hello from DIY: n"));
    ASSERT_TRUE(packets.WaitForLog(Log("Ready !"))) << packets.Transcript();
    ASSERT_TRUE(driver.Host().Send(c.packet));
    // The driver reads and drops the stream until the host closes it.
    ASSERT_TRUE(driver.Host().Send(EncodeCRawData("never")));
    driver.Host().CloseClient();
    EXPECT_EQ(driver.Process().WaitForExit(), std::optional<int>(0)) << c.name;
    EXPECT_EQ(pty.Received(), "") << c.name;
  }
}

TEST_F(LineioTest, HostClosingEndsTheDriver) {
  const termios before = pty_.Settings();
  StartOnPty({"13", "8", "N", "1"});
  const termios opened = pty_.Settings();
  ASSERT_EQ(cfgetospeed(&opened), B57600);
  host_.CloseClient();
  EXPECT_EQ(driver_.Process().WaitForExit(), std::optional<int>(0));
  // The port was closed properly: its settings are back.
  const termios after = pty_.Settings();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST_F(LineioTest, PortThatIsNoTerminalIsNeitherOpenedNorWritten) {
  char fileName[] = "/tmp/lineio-not-a-port-XXXXXX";
  const int file = mkstemp(fileName);
  ASSERT_GE(file, 0);
  close(file);
  for (const std::string& device : {std::string(fileName), std::string("/dev/pnx-no-such-port")}) {
    LaunchedDriver driver;
    CPacketStream packets(driver.Host());
    std::vector<std::string> line = {ProgramPath("lineio"), device};
    for (const auto& position : driver.HostPositions("n")) line.push_back(position);
    ASSERT_TRUE(driver.Start(line, "Hello from DIY: n"));
    EXPECT_TRUE(packets.WaitForLog(Log("Error opening serial port"))) << packets.Transcript();
    EXPECT_TRUE(packets.WaitForLog(Log("Could not open the specified port"))) << packets.Transcript();
    EXPECT_EQ(driver.Process().WaitForExit(), std::optional<int>(1));
  }
  struct stat info {};
  ASSERT_EQ(stat(fileName, &info), 0);
  EXPECT_EQ(info.st_size, 0);
  unlink(fileName);
}

class LineioTcpTest : public ::testing::Test {
 protected:
  LaunchedDriver driver_;
  CPacketStream packets_{driver_.Host()};
};

TEST_F(LineioTcpTest, DeviceThatRefusesEndsWithStatusOne) {
  TcpDevice device(TcpDevice::Mode::kRefuse);
  std::vector<std::string> line = {ProgramPath("lineio"), "IP"};
  for (const auto& position : driver_.HostPositions("tcp")) line.push_back(position);
  line.push_back("127.0.0.1");
  line.push_back(std::to_string(device.Port()));
  ASSERT_TRUE(driver_.Start(line, "Hello from DIY: tcp"));
  EXPECT_TRUE(packets_.WaitForLog(Log("Unable to open a socket for the DIY IP"))) << packets_.Transcript();
  EXPECT_EQ(driver_.Process().WaitForExit(), std::optional<int>(1));

}

}  // namespace
}  // namespace testsupport
