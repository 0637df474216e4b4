// rftransceiver end to end: the program against a fake host and a
// transceiver on a pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cdrivers/common/rf/tests/byte_list.h"
#include "cdrivers/common/rf/tests/rf_end_to_end.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace testsupport {
namespace {

const std::string kLightingA1On = std::string("\x07\x10\x00\x01\x41\x01\x01\x70", 8);

// The transceiver's start-up commands: reset, get status, start receiver.
const std::string kReset = Bytes({0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const std::string kGetStatus = Bytes({0x0D, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const std::string kStartReceiver = Bytes({0x0D, 0, 0, 3, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0});

// A lighting report: command, house and unit as plain numbers, level,
// subtype 0, last byte of the id (0 for lighting type 1).
std::string LightingReport(char command, int house, int unit, int level, int id) {
  CHostFields fields = WithInterface(UnitFields(command, static_cast<char>(house), static_cast<char>(unit), 0x88,
                                                static_cast<std::uint8_t>(level)),
                                     'M', 'w');
  fields.param2 = static_cast<std::uint8_t>(id);
  return EncodeCReport(fields, "S\r");
}

// A1 ON: a lighting report carries house and unit as plain numbers.
const std::string kA1OnReport = LightingReport('2', 0, 0, 1, 0);

class RftransceiverTest : public ::testing::Test {
 protected:
  RfEndToEnd run_{"rftransceiver", "RFXn: "};
};

TEST_F(RftransceiverTest, BannerWithoutArguments) {
  DriverProcess driver({ProgramPath("rftransceiver")});
  EXPECT_EQ(driver.WaitForExit(), std::optional<int>(0));
  EXPECT_EQ(driver.Output(), "RFX PNX version 2.0\r");
}

// The transceiver is reset, given its pause (while the host is still
// served and what the transceiver sends is dropped), asked for its status
// and started; only then is the driver ready. Its answers are for debugging.
TEST_F(RftransceiverTest, ResetsAndStartsTheTransceiverAt38400) {
  ASSERT_TRUE(run_.Launch("attic"));
  EXPECT_EQ(run_.greeting, "Hello from RFXn: attic");
  ASSERT_TRUE(run_.pty.WaitForReceived([](const std::string& got) { return got.size() >= kReset.size(); }));
  const auto resetSeen = std::chrono::steady_clock::now();
  EXPECT_EQ(run_.pty.Received(), kReset);
  ASSERT_TRUE(run_.Send(EncodeCCcm('D')));
  EXPECT_EQ(run_.LevelOf("Entering Debug Mode"), 4);
  ASSERT_TRUE(run_.pty.Write(kLightingA1On));
  EXPECT_EQ(run_.LevelOf("Transceiver restarting -- 8 bytes dropped"), 4) << run_.packets.Transcript();

  ASSERT_TRUE(run_.pty.WaitForReceived([](const std::string& got) { return got.size() >= 3 * kReset.size(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - resetSeen, 50ms);
  EXPECT_EQ(run_.pty.Received(), kReset + kGetStatus + kStartReceiver);
  EXPECT_EQ(run_.LevelOf("Ready !"), 2);
  const std::vector<std::string> logs = run_.LogTexts();
  const auto at = [&](const std::string& text) {
    return std::find(logs.begin(), logs.end(), run_.Log(text)) - logs.begin();
  };
  EXPECT_LT(at("Entering Debug Mode"), at("Ready !")) << "the host is served during the pause";
  EXPECT_LT(at("Transceiver restarting -- 8 bytes dropped"), at("Ready !"));

  const termios settings = run_.pty.Settings();
  EXPECT_EQ(cfgetispeed(&settings), B38400);
  EXPECT_EQ(cfgetospeed(&settings), B38400);
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);

  const std::string statusAnswer =
      Bytes({0x0D, 0x01, 0x00, 0x01, 0x02, 0x53, 0x45, 0x10, 0x0C, 0x2F, 0x01, 0x01, 0x00, 0x00});
  const std::string receiverAnswer = Bytes({0x04, 0x02, 0x01, 0x02, 0x00});
  ASSERT_TRUE(run_.pty.Write(statusAnswer + receiverAnswer + kLightingA1On));
  EXPECT_EQ(run_.NextReport('X'), kA1OnReport) << run_.packets.Transcript();
  EXPECT_EQ(run_.LevelOf("Transceiver status or start answer received."), 4);
  EXPECT_EQ(run_.LevelOf("Transceiver receiver answer received."), 4);
  EXPECT_EQ(run_.Quit(), std::optional<int>(0));
  for (const std::string& text : run_.LogTexts()) {
    EXPECT_EQ(text.find("Un-handled"), std::string::npos) << text;
  }
  EXPECT_FALSE(run_.NextReport('X', 0ms)) << "the packet sent during the pause was dropped";
}

// Packets captured from real remotes, as the transceiver passes them on.
TEST_F(RftransceiverTest, LightingPacketsOfRealRemotes) {
  const struct {
    const char* meaning;
    std::string packet;
    std::string report;
  } cases[] = {
      {"lighting 2, unit 5 set level 8", Bytes({0x0b, 0x11, 0x00, 0x2a, 0x01, 0x23, 0x45, 0x67, 0x05, 0x02, 0x08, 0x70}),
       LightingReport('4', 0x7, 4, 8, 0x67)},
      {"lighting 2, unit 1 on", Bytes({0x0b, 0x11, 0x00, 0x10, 0x01, 0x18, 0xcd, 0xea, 0x01, 0x01, 0x0f, 0x70}),
       LightingReport('2', 0xA, 0, 0x0f, 0xea)},
      {"lighting 2, unit 2 off", Bytes({0x0b, 0x11, 0x00, 0x01, 0x01, 0xf4, 0xbf, 0x8e, 0x02, 0x00, 0x00, 0x50}),
       LightingReport('3', 0xE, 1, 0, 0x8e)},
      {"lighting 2, unit 1 on, level 0", Bytes({0x0b, 0x11, 0x00, 0x07, 0x01, 0x23, 0x45, 0x67, 0x01, 0x01, 0x00, 0x70}),
       LightingReport('2', 0x7, 0, 0, 0x67)},
      {"lighting 1, E5 on", Bytes({0x07, 0x10, 0x00, 0x2a, 0x45, 0x05, 0x01, 0x70}), LightingReport('2', 4, 4, 1, 0)},
  };
  ASSERT_TRUE(run_.Start());
  for (const auto& c : cases) {
    ASSERT_TRUE(run_.pty.Write(c.packet));
    EXPECT_EQ(run_.NextReport('X'), c.report) << c.meaning << "\n" << run_.packets.Transcript();
  }
  EXPECT_EQ(run_.Quit(), std::optional<int>(0));
}

TEST_F(RftransceiverTest, PacketsReachTheHostAcrossReadsAndPastRefusedLengths) {
  ASSERT_TRUE(run_.Start());
  ASSERT_TRUE(run_.pty.Write(kLightingA1On.substr(0, 3)));
  ASSERT_TRUE(run_.pty.Write(kLightingA1On.substr(3)));
  EXPECT_EQ(run_.NextReport('X'), kA1OnReport) << run_.packets.Transcript();

  // A length the buffer cannot hold: its bytes pass by, the next packet
  // is cut where it starts.
  ASSERT_TRUE(run_.pty.Write("\x28" + std::string(0x28, '\x10') + kLightingA1On));
  EXPECT_EQ(run_.NextReport('X'), kA1OnReport) << run_.packets.Transcript();

  const std::string temperature("\x08\x50\x01\x00\x12\x34\x00\xAB\x89", 9);
  ASSERT_TRUE(run_.pty.Write(temperature + temperature));
  EXPECT_EQ(run_.NextReport('O'), std::string("O\x11" "a0RA\x88" "0", 8) + temperature);
  ASSERT_TRUE(run_.pty.Write(std::string("\x03\x40\x01\x02", 4)));
  EXPECT_EQ(run_.LevelOf("Un-handled message type received -- ignored."), 2);
  EXPECT_FALSE(run_.NextReport('O', 300ms)) << "the repeat was dropped";
  EXPECT_EQ(run_.Quit(), std::optional<int>(0));
}

}  // namespace
}  // namespace testsupport
