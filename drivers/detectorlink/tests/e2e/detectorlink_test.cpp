// detectorlink end to end: the program against a fake host and a fake
// access point, one body run over each transport (a pseudo-terminal, and
// TCP with the access point connecting to the driver's port), plus what only
// the listening port has.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drivers/detectorlink/tests/hex_bytes.h"
#include "tests/support/driver_launch.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/loopback.h"
#include "tests/support/tcp_client_device.h"

namespace testsupport {
namespace {

using detectorlink_test::Bytes;
using detectorlink_test::Frame;

const std::string kGreeting = "arduino:e2e";
const std::string kIds = "01 02 03 04 05 06";
const std::string kAddr = "040302010605";
const std::string kOtherAddr = "141312110A0B";

std::string Status(const std::string& status) { return Frame("61", kIds + " 00 00 " + status); }
std::string OtherStatus(const std::string& status) { return Frame("6A", "11 12 13 14 0B 0A 00 00 " + status); }
std::string Fault(const std::string& code) { return Frame("63", kIds + " 00 00 " + code); }

int CountLogs(const std::vector<HostPacket>& packets, const std::string& text) {
  int n = 0;
  for (const auto& p : packets) n += p.IsLog() && p.text.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// --- without an access point ---------------------------------------------------

TEST(DetectorlinkBanner, TooShortACommandLineEndsWithoutConnecting) {
  FakeHost host;
  DriverProcess driver({ProgramPath("detectorlink"), "IP", "127.0.0.1"});
  EXPECT_TRUE(driver.WaitForExit().has_value());
  EXPECT_EQ(driver.Output(), "unhandeled exception handling.\n");
  EXPECT_FALSE(host.Accept(100ms));
}

TEST(DetectorlinkDevice, MissingSerialPortEndsTheDriver) {
  LaunchedDriver driver;
  ASSERT_TRUE(driver.Start({ProgramPath("detectorlink"), "/dev/no-such-access-point", "127.0.0.1",
                            std::to_string(driver.Host().Port()), "e2e"},
                           kGreeting));
  EXPECT_TRUE(driver.ExpectLog("rosim PNX connecting...", 2));
  EXPECT_TRUE(driver.ExpectLog("Rosim Opening device....", 1));
  EXPECT_TRUE(driver.ExpectLog("Rosim: unable to find a serial port named: /dev/no-such-access-point", 4));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
}

// A port that cannot be listened on ends the driver with its port-error
// line; it never claims to wait for the access point.
TEST(DetectorlinkListener, PortThatCannotListenEndsTheDriver) {
  int busy_port = 0;
  const UniqueFd busy = ListenOnLoopback(0, busy_port);
  ASSERT_TRUE(busy.valid());
  struct Row {
    const char* name;
    std::string port;
    std::string line;
  };
  const Row rows[] = {
      {"port in use", std::to_string(busy_port),
       "system error from rosim port: cannot listen on port " + std::to_string(busy_port) +
           ": Address already in use 105"},
      {"port above 65535", "70000", "system error from rosim port: port 70000 is not a TCP port (1 to 65535) 107"},
      {"port not a number", "ten", "system error from rosim port: port 0 is not a TCP port (1 to 65535) 107"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LaunchedDriver driver;
    ASSERT_TRUE(driver.Start({ProgramPath("detectorlink"), "IP", "127.0.0.1", std::to_string(driver.Host().Port()),
                              "e2e", "127.0.0.1", row.port},
                             kGreeting));
    EXPECT_TRUE(driver.ExpectLog(row.line, 4));
    EXPECT_EQ(driver.Process().WaitForExit(), 0);
    EXPECT_EQ(CountLogs(driver.Stream().Pump(), "Waiting for WAP"), 0);
  }
}

// --- one body per transport ------------------------------------------------

class DetectorlinkTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    device_ = MakeLineDevice(GetParam());
    ASSERT_TRUE(device_->IsReady());
    const auto line =
        device_->CommandLine(ProgramPath("detectorlink"), driver_.HostPositions("e2e"), DeviceAt::LastTwo);
    ASSERT_TRUE(driver_.Start(line, kGreeting));
    ASSERT_TRUE(driver_.ExpectLog("Rosim Opening device....", 1));
    ASSERT_TRUE(device_->AwaitDriver()) << driver_.Process().Output();
    if (GetParam() == Transport::TcpClient) {
      ASSERT_TRUE(driver_.ExpectLog("Connection from Rosim WAP", 2));
    }
  }

  HostPacketStream& Stream() { return driver_.Stream(); }

  // Waits for a report of `addr`; it must carry exactly the keys given.
  ::testing::AssertionResult ExpectReport(const std::string& mcmd, const std::string& addr, bool first, bool battery) {
    const auto got = Stream().WaitForKey(mcmd, {{"addr", addr}});
    if (!got)
      return ::testing::AssertionFailure() << "no " << mcmd << " for " << addr << ":\n"
                                           << Transcript(Stream().Packets());
    if (got->HasKey("UpDt") != first || (first && got->keys.at("UpDt") != "true")) {
      return ::testing::AssertionFailure() << "UpDt " << (first ? "missing" : "unexpected");
    }
    if (got->HasKey("Batt") != battery || (battery && got->keys.at("Batt") != "0")) {
      return ::testing::AssertionFailure() << "Batt " << (battery ? "missing" : "unexpected");
    }
    return ::testing::AssertionSuccess();
  }

  LaunchedDriver driver_;
  std::unique_ptr<LineDevice> device_;
};

INSTANTIATE_TEST_SUITE_P(Transports, DetectorlinkTest, ::testing::ValuesIn(kListeningDriverTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(DetectorlinkTest, PresenceOnThenOff) {
  ASSERT_TRUE(device_->Write(Status("01")));
  EXPECT_TRUE(ExpectReport("ON", kAddr, true, false));
  ASSERT_TRUE(device_->Write(Status("01") + Status("00")));
  EXPECT_TRUE(ExpectReport("OFF", kAddr, false, false));
  EXPECT_FALSE(Stream().WaitForKey("ON", {{"addr", kAddr}}, 200ms)) << "a repeated state is not reported again";
}

TEST_P(DetectorlinkTest, LowBatteryIsSetAndClearedByFaultCodeZero) {
  ASSERT_TRUE(device_->Write(Status("01")));
  ASSERT_TRUE(ExpectReport("ON", kAddr, true, false));
  ASSERT_TRUE(device_->Write(Fault("02")));
  EXPECT_TRUE(driver_.ExpectLog("received low battery message for " + kAddr, 4));
  EXPECT_TRUE(ExpectReport("ON", kAddr, true, true));
  ASSERT_TRUE(device_->Write(Status("00")));
  EXPECT_TRUE(ExpectReport("OFF", kAddr, false, true));
  ASSERT_TRUE(device_->Write(Fault("00") + Status("01")));
  EXPECT_TRUE(ExpectReport("ON", kAddr, false, false));
}

TEST_P(DetectorlinkTest, OtherFaultIsLogged) {
  ASSERT_TRUE(device_->Write(Fault("04")));
  EXPECT_TRUE(driver_.ExpectLog(
      "WAPID: 04030201 WVID: 0605 quillard unit address: " + kAddr + " fault: 4 - Shell of WVD broken", 4));
}

TEST_P(DetectorlinkTest, FrameSplitByteByByteAndSeveralFramesInOneRead) {
  const std::string frame = Status("01");
  for (char c : frame) {
    ASSERT_TRUE(device_->Write(std::string(1, c)));
  }
  EXPECT_TRUE(ExpectReport("ON", kAddr, true, false));
  ASSERT_TRUE(device_->Write(OtherStatus("01") + Status("00")));
  EXPECT_TRUE(ExpectReport("ON", kOtherAddr, true, false));
  EXPECT_TRUE(ExpectReport("OFF", kAddr, false, false));
}

TEST_P(DetectorlinkTest, GarbageBetweenFramesIsDropped) {
  ASSERT_TRUE(device_->Write(Bytes("00 5C 51 FF") + Status("01") + Bytes("5C 5C 40") + OtherStatus("00")));
  EXPECT_TRUE(ExpectReport("ON", kAddr, true, false));
  EXPECT_TRUE(ExpectReport("OFF", kOtherAddr, true, false));
}

// A frame too short to hold a unit, and a flood of bytes that never start a
// frame, are each logged; neither makes up a unit, and the next frame is
// decoded as usual.
TEST_P(DetectorlinkTest, MalformedInputIsLoggedAndReportsNothing) {
  ASSERT_TRUE(device_->Write(Frame("61", kIds + " 00 00")));
  EXPECT_TRUE(driver_.ExpectLog(
      "Rosim: malformed frame, payload of 8 bytes where 9 are needed; nothing reported ( 51 40 61 00 08 01 02 03 04 05 "
      "06 00 00 5C)",
      4));
  ASSERT_TRUE(device_->Write(std::string(1500, '\x00')));
  EXPECT_TRUE(Stream().WaitForLog("bytes that hold no frame start"));
  ASSERT_TRUE(device_->Write(OtherStatus("01")));
  EXPECT_TRUE(ExpectReport("ON", kOtherAddr, true, false));
  for (const auto& packet : Stream().Pump()) {
    EXPECT_FALSE(packet.HasKey("addr") && packet.keys.at("addr") == kAddr) << "a unit made up from a short frame";
  }
}

// A byte lost on the radio link, at every place of the second of four
// status frames: the three good frames are reported, the damaged one is
// lost and logged, and no unit that was not sent is ever reported.
TEST_P(DetectorlinkTest, AFrameWithALostByteIsTheOnlyOneLost) {
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  ASSERT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  // Debug mode begins once the access point has its line.
  ASSERT_TRUE(device_->WaitForReceived([](const std::string& got) { return got.find("debug=on\r") != std::string::npos; }))
      << Printable(device_->Received());
  const std::string wap = "0D 0C 0B 0A ";
  const auto unit = [](size_t k, int i) { return static_cast<int>(k) * 4 + i; };
  const auto frame = [&](int wvid) {
    char id[8];
    std::snprintf(id, sizeof id, "%02X 00", wvid);
    return Frame("61", wap + id + " 00 00 01");
  };
  const auto addr = [](int wvid) {
    char text[16];
    std::snprintf(text, sizeof text, "0A0B0C0D%04X", wvid);
    return std::string(text);
  };
  const size_t frame_size = frame(0).size();
  std::set<std::string> sent;
  for (size_t k = 0; k < frame_size; ++k) {
    SCOPED_TRACE("byte " + std::to_string(k) + " of the second frame lost");
    std::string damaged = frame(unit(k, 1));
    damaged.erase(k, 1);
    ASSERT_TRUE(device_->Write(frame(unit(k, 0)) + damaged + frame(unit(k, 2)) + frame(unit(k, 3))));
    for (const int i : {0, 2, 3}) {
      sent.insert(addr(unit(k, i)));
      EXPECT_TRUE(Stream().WaitForKey("ON", {{"addr", addr(unit(k, i))}, {"UpDt", "true"}}))
          << Transcript(Stream().Packets());
    }
    // Without its marker the frame is bytes before the next one; with it, a
    // frame that does not end where its length says.
    const char* line = k < 2 ? "Rosim: skipped " : "Rosim: dropped a damaged frame";
    EXPECT_TRUE(Stream().WaitForLog(line)) << "the loss is logged";
  }
  for (const auto& packet : Stream().Pump()) {
    if (packet.HasKey("addr")) {
      EXPECT_EQ(sent.count(packet.keys.at("addr")), 1u) << "a unit that was not sent: " << packet.keys.at("addr");
    }
  }
}

TEST_P(DetectorlinkTest, UnitCommandsAreRefused) {
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", kAddr}, {"PkID", "6"}})));
  EXPECT_TRUE(driver_.ExpectLog("error handling command", 4));
  EXPECT_FALSE(Stream().WaitForKey("ACK", {}, 300ms));
  EXPECT_EQ(device_->Received(), "");
}

TEST_P(DetectorlinkTest, DebugSwitchReachesTheAccessPointAfterTheLine) {
  // A report shows the port is in place: a debug switch that comes while the
  // port is still being opened has nowhere to go.
  ASSERT_TRUE(device_->Write(Status("01")));
  ASSERT_TRUE(ExpectReport("ON", kAddr, true, false));
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  EXPECT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  EXPECT_TRUE(device_->WaitForReceived([](const std::string& got) { return got == "debug=on\r"; }))
      << Printable(device_->Received());
}

TEST_P(DetectorlinkTest, AccessPointGoingAwayEndsTheDriverWithOnePortErrorLine) {
  // A report shows the driver has its port open: a pseudo-terminal whose
  // other side went before that is a port that cannot be opened.
  ASSERT_TRUE(device_->Write(Status("01")));
  ASSERT_TRUE(ExpectReport("ON", kAddr, true, false));
  device_->GoAway();
  ASSERT_TRUE(Stream().WaitForLog("system error from rosim port: "));
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
  EXPECT_EQ(CountLogs(Stream().Pump(), "system error from rosim port: "), 1);
}

// --- the listening port only -------------------------------------------------

class DetectorlinkListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(driver_.Start({ProgramPath("detectorlink"), "IP", "127.0.0.1", std::to_string(driver_.Host().Port()),
                               "e2e", "192.0.2.1", std::to_string(port_)},
                              kGreeting));
  }

  int port_ = UnusedLoopbackPort();
  LaunchedDriver driver_;
};

TEST_F(DetectorlinkListenerTest, WaitsForTheAccessPointAndAnnouncesIt) {
  EXPECT_TRUE(driver_.ExpectLog("Waiting for WAP on port " + std::to_string(port_), 2));
  EXPECT_FALSE(driver_.Process().WaitForExit(300ms)) << "the driver waits without an access point";
  TcpClientDevice access_point;
  ASSERT_TRUE(access_point.Connect(port_));
  EXPECT_TRUE(driver_.ExpectLog("Connection from Rosim WAP", 2));
}

// A debug switch the host makes before the access point has connected is
// not lost: the access point hears it once it connects, and debug mode
// begins then, so the host's next switch turns it off.
TEST_F(DetectorlinkListenerTest, ADebugSwitchBeforeTheAccessPointReachesItWhenItConnects) {
  ASSERT_TRUE(driver_.ExpectLog("Waiting for WAP on port " + std::to_string(port_), 2));
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  ASSERT_TRUE(driver_.ExpectLog("DEBUG MODE ON", 4));
  TcpClientDevice access_point;
  ASSERT_TRUE(access_point.Connect(port_));
  EXPECT_TRUE(driver_.ExpectLog("Connection from Rosim WAP", 2));
  EXPECT_TRUE(access_point.WaitForReceived([](const std::string& got) { return got == "debug=on\r"; }))
      << Printable(access_point.Received());

  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('D')));
  EXPECT_TRUE(driver_.ExpectLog("DEBUG MODE OFF", 4)) << Transcript(driver_.Stream().Packets());
  EXPECT_TRUE(access_point.WaitForReceived([](const std::string& got) { return got == "debug=on\rdebug=off\r"; }))
      << Printable(access_point.Received());
  EXPECT_EQ(CountLogs(driver_.Stream().Pump(), "write refused"), 0);
}

// An access point that loses power sends no close: its old connection stays
// open and silent, and it connects again once back. The new connection
// replaces the old one (closed, with a level-2 line), and what it sends
// reaches the host at once.
TEST_F(DetectorlinkListenerTest, AccessPointConnectingAgainReplacesItsSilentConnection) {
  auto before_power_loss = std::make_unique<TcpClientDevice>();
  ASSERT_TRUE(before_power_loss->Connect(port_));
  ASSERT_TRUE(driver_.ExpectLog("Connection from Rosim WAP", 2));
  ASSERT_TRUE(before_power_loss->Write(Status("01")));
  ASSERT_TRUE(driver_.Stream().WaitForKey("ON", {{"addr", kAddr}, {"UpDt", "true"}}));

  for (const char* status : {"00", "01"}) {
    SCOPED_TRACE(status);
    auto back = std::make_unique<TcpClientDevice>();
    ASSERT_TRUE(back->Connect(port_));
    const auto replaced = driver_.Stream().WaitForLog("Rosim: the WAP connected again from 127.0.0.1:");
    ASSERT_TRUE(replaced) << Transcript(driver_.Stream().Packets());
    EXPECT_EQ(replaced->level, 2);
    EXPECT_NE(replaced->text.find(" (the connection from 127.0.0.1:"), std::string::npos) << replaced->text;
    EXPECT_TRUE(before_power_loss->WaitForPeerClosed());

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(back->Write(Status(status)));
    EXPECT_TRUE(driver_.Stream().WaitForKey(status == std::string("01") ? "ON" : "OFF", {{"addr", kAddr}}, 2s))
        << Transcript(driver_.Stream().Packets());
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    before_power_loss = std::move(back);
  }
  EXPECT_FALSE(driver_.Process().WaitForExit(100ms)) << "a replaced connection does not end the driver";
  EXPECT_EQ(CountLogs(driver_.Stream().Pump(), "system error from rosim port"), 0);
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('Q')));
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

}  // namespace
}  // namespace testsupport
