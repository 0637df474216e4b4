// rftransceiver end to end: the program against a fake host and a
// transceiver on a pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>

#include <optional>
#include <string>

#include "cdrivers/common/rf/tests/rf_end_to_end.h"

namespace testsupport {
namespace {

const std::string kLightingA1On = std::string("\x07\x10\x00\x01\x41\x01\x01\x70", 8);
// A1 ON: a lighting report carries house and unit as plain numbers.
const std::string kA1OnReport = std::string("X\x10" "a0Mw\x88" "02\x00\x00\x01\x00\x00S\r", 16);

class RftransceiverTest : public ::testing::Test {
 protected:
  RfEndToEnd run_{"rftransceiver", "RFXn: "};
};

TEST_F(RftransceiverTest, BannerWithoutArguments) {
  DriverProcess driver({ProgramPath("rftransceiver")});
  EXPECT_EQ(driver.WaitForExit(), std::optional<int>(0));
  EXPECT_EQ(driver.Output(), "RFX PNX version 2.0\r");
}

TEST_F(RftransceiverTest, OpensTheTransceiverAt38400AndPutsItIntoItsMode) {
  ASSERT_TRUE(run_.Start("attic"));
  EXPECT_EQ(run_.greeting, "Hello from RFXn: attic");
  EXPECT_TRUE(run_.pty.WaitForReceived([](const std::string& got) { return got == "\x2C\xF0"; }))
      << run_.pty.Received();
  const termios settings = run_.pty.Settings();
  EXPECT_EQ(cfgetispeed(&settings), B38400);
  EXPECT_EQ(cfgetospeed(&settings), B38400);
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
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
