// shadeline end to end: the program against a fake host and a fake shade
// interface, one body run over each transport (pseudo-terminal and loopback
// TCP), plus what needs no interface. The driver waits a random 0.1 to 3
// seconds before it connects; the launch allows for it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/deadline.h"
#include "tests/support/driver_launch.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"

namespace testsupport {
namespace {

using namespace std::string_literals;

const std::string kGreeting = "SOMFY:e2e";
const std::string kReadyLine = "Somfy Serial Remote Control interface version 1 (build 001) ready.";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- without an interface ----------------------------------------------------

TEST(ShadelineBanner, MissingCommandLinePositionsPrintTheStackFrameAndEnd) {
  const std::vector<std::vector<std::string>> lines = {
      {ProgramPath("shadeline")},
      {ProgramPath("shadeline"), "ttyS0", "127.0.0.1"},
  };
  for (const auto& line : lines) {
    DriverProcess driver(line);
    const auto status = driver.WaitForExit();
    ASSERT_TRUE(status.has_value()) << line.size();
    EXPECT_EQ(*status, 1) << line.size();
    EXPECT_EQ(driver.Output(), "stack trace begin\ndone logging the stack\n") << line.size();
  }
}

TEST(ShadelineDevice, MissingSerialPortEndsTheDriverWithoutTheReadyLine) {
  LaunchedDriver driver;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver.Start(
      {ProgramPath("shadeline"), "/dev/no-such-shades", "127.0.0.1", std::to_string(driver.Host().Port()), "e2e"},
      kGreeting));
  // The start delay comes before the host link.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  EXPECT_TRUE(driver.ExpectLog("somfy: unable to find a serial port named: /dev/no-such-shades", 4));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
  for (const auto& packet : driver.Stream().Pump()) EXPECT_NE(packet.text, kReadyLine);
}

// --- one body per transport ------------------------------------------------

class ShadelineTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    device_ = MakeLineDevice(GetParam());
    ASSERT_TRUE(device_->IsReady());
    const auto line = device_->CommandLine(ProgramPath("shadeline"), driver_.HostPositions("e2e"), DeviceAt::LastTwo);
    ASSERT_TRUE(driver_.Start(line, kGreeting));
    ASSERT_TRUE(device_->AwaitDriver()) << driver_.Process().Output();
    // The ready line follows the driver object: unit commands reach it now.
    ASSERT_TRUE(driver_.ExpectLog(kReadyLine, 2));
  }

  HostPacketStream& Stream() { return driver_.Stream(); }

  bool InterfaceGets(const std::string& bytes, std::chrono::milliseconds timeout = 5s) {
    return device_->WaitForReceived([&](const std::string& got) { return got == bytes; }, timeout);
  }

  // A command the driver refuses with a line: once the line is back, every
  // packet sent before it has been dispatched.
  bool AllDispatched() {
    if (!driver_.Host().Send(EncodeKeyValue({{"mcmd", "marker"}, {"addr", "A1"}}))) return false;
    return driver_.ExpectLog("unsupported command: marker", 4);
  }

  LaunchedDriver driver_;
  std::unique_ptr<LineDevice> device_;
};

INSTANTIATE_TEST_SUITE_P(Transports, ShadelineTest, ::testing::ValuesIn(kLineTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(ShadelineTest, OnOffAndStopBecomeCommandStringsAndAreNeverAcknowledged) {
  struct Case {
    const char* mcmd;
    std::string addr;
    const char* sent;
  };
  const Case cases[] = {
      {"ON", "A1", "A1A1U"},
      {"OFF", "12345", "1245D"},
      {"Stop", "ABC", "ABBCS"},
      {"stop", "0704", "0704S"},
      {"on", "\xc3\xa9t\xc3\xa9 4", "\xc3\xa9t 4U"},
  };
  std::string expected;
  int id = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", c.mcmd}, {"addr", c.addr}, {"PkID", std::to_string(++id)}})));
    expected += c.sent;
    // One at a time, so each string is known to be whole.
    EXPECT_TRUE(InterfaceGets(expected)) << c.sent << ": " << Printable(device_->Received());
  }
  ASSERT_TRUE(AllDispatched());
  for (const auto& packet : Stream().Pump()) {
    EXPECT_FALSE(packet.IsKeyValue()) << Describe(packet);
    EXPECT_FALSE(Contains(packet.text, "error handling command")) << Describe(packet);
  }
}

TEST_P(ShadelineTest, UnsafeAddressAndUnsupportedCommandSendNothing) {
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1\rB2"}, {"PkID", "1"}})));
  EXPECT_TRUE(driver_.ExpectLog("somfy: refused ON: a line end in the unit address ( 41 31 0D 42 32)", 4));
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "A1"}, {"Valu", "50"}})));
  EXPECT_TRUE(driver_.ExpectLog("unsupported command: SetValue", 4));
  // A long text is cut so that it fits one log packet of 250 bytes.
  const std::string long_mcmd(300, 'm');
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", long_mcmd}, {"addr", "A1"}})));
  EXPECT_TRUE(driver_.ExpectLog(("unsupported command: " + long_mcmd).substr(0, 249), 4));
  ASSERT_TRUE(AllDispatched());
  EXPECT_EQ(device_->Received(), "");
}

TEST_P(ShadelineTest, RawDataReachesTheInterfaceUnchanged) {
  const std::string raw = "\x00\x01\r\n\x7f\xff=X"s;
  ASSERT_TRUE(driver_.Host().Send(EncodeCcmRaw(raw)));
  EXPECT_TRUE(InterfaceGets(raw)) << Printable(device_->Received());
}

TEST_P(ShadelineTest, QuitCommandEndsTheDriver) {
  ASSERT_TRUE(driver_.Host().Send(EncodeCcm('P')));
  EXPECT_TRUE(driver_.ExpectLog("The somfy pnx has been asked to quit. (2)", 2));
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

TEST_P(ShadelineTest, InterfaceGoingAwayEndsTheDriverWithItsLine) {
  device_->GoAway();
  const auto line = Stream().WaitForLog("system error from somfy port: ");
  ASSERT_TRUE(line) << Transcript(Stream().Packets());
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

}  // namespace
}  // namespace testsupport
