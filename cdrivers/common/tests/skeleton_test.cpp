// The host-packet handling every C driver shares, with a driver that only
// records what reaches it.
#include "cdrivers/common/skeleton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"

namespace {

class RecordingDriver : public iCDriver {
 public:
  void Start(int, char**) override {}
  void CloseDevice() override { ++closed; }
  void DeviceInput(const std::uint8_t*, std::size_t) override {}
  int Send(HostPacket& packet) override {
    sent.push_back(packet.Command());
    return status;
  }
  bool HandleCCM(HostPacket& packet) override { return packet.Command() == ownLetter; }

  std::vector<std::uint8_t> sent;
  int status = 0;
  int closed = 0;
  std::uint8_t ownLetter = 'w';
};

// What follows the letter in a CCM packet of the common 16 bytes whose
// parameters say nothing.
const std::string kPlainCcmBody = "0000  \r";

const DriverProfile kProfile = [] {
  DriverProfile profile;
  profile.tag = "K: ";
  return profile;
}();

using Logs = std::vector<std::pair<int, std::string>>;

TEST(SharedCcmTest, LettersEveryDriverAnswers) {
  struct Case { char letter; Logs logs; std::uint8_t monitorMode; std::uint8_t debugMode; };
  const Case cases[] = {
      {'M', {{2, "K:  is now in Monitor mode."}}, 1, 0},
      {'A', {{2, "K:  is now in Active mode."}}, 0, 0},
      {'D', {{4, "K: Entering Debug Mode"}}, 0, 1},
      {'P', {}, 0, 0},
      {'Z', {{4, "K:  Unimplemented CCM command--No Action"}}, 0, 0},
      {'\0', {{4, "K:  Unimplemented CCM command--No Action"}}, 0, 0},
  };
  for (const auto& c : cases) {
    HostCapture host(kProfile);
    PCT.monitorMode = c.letter == 'A' ? 1 : 0;
    RecordingDriver driver;
    HostPacket packet = Ccm(c.letter, kPlainCcmBody);
    DispatchHostPacket(driver, packet);
    EXPECT_EQ(host.Logs(), c.logs) << c.letter;
    EXPECT_EQ(PCT.monitorMode, c.monitorMode) << c.letter;
    EXPECT_EQ(PCT.debugMode, c.debugMode) << c.letter;
    EXPECT_TRUE(driver.sent.empty());
  }
  PCT.monitorMode = 0;
}

TEST(SharedCcmTest, DebugModeTogglesOffAtLevelTwo) {
  HostCapture host(kProfile);
  RecordingDriver driver;
  HostPacket packet = Ccm('D', kPlainCcmBody);
  DispatchHostPacket(driver, packet);
  DispatchHostPacket(driver, packet);
  EXPECT_EQ(host.Logs(), (Logs{{4, "K: Entering Debug Mode"}, {2, "K: Exiting Debug Mode"}}));
  EXPECT_EQ(PCT.debugMode, 0);
}

TEST(SharedCcmTest, DriverLettersComeFirstAndLettersOutsideTheSharedSetAreUnimplemented) {
  DriverProfile profile = kProfile;
  profile.sharedCcm = "DQ";
  HostCapture host(profile);
  RecordingDriver driver;
  for (const char letter : {'w', 'A', 'M', 'P'}) {
    HostPacket packet = Ccm(letter, kPlainCcmBody);
    DispatchHostPacket(driver, packet);
  }
  EXPECT_EQ(host.Logs(), Logs(3, {4, "K:  Unimplemented CCM command--No Action"}));
  EXPECT_EQ(PCT.monitorMode, 0);
}

TEST(SharedCcmTest, QuitClosesTheDeviceAndEndsWithZero) {
  struct ClosingDriver : RecordingDriver {
    void CloseDevice() override { std::fputs("device closed\n", stderr); }
  };
  EXPECT_EXIT(
      {
        HostCapture host(kProfile);
        ClosingDriver driver;
        SetRunningDriver(&driver);
        HostPacket packet = Ccm('Q', kPlainCcmBody);
        DispatchHostPacket(driver, packet);
      },
      ::testing::ExitedWithCode(0), "device closed");
}

TEST(DispatchHostPacketTest, OtherPacketsGoToTheDriverAndAreEchoedWithItsResult) {
  struct Case { int status; std::uint8_t code; };
  const Case cases[] = {{0, 0}, {3, 3}, {-127, 0x81}, {0x1234, 0x34}};
  for (const auto& c : cases) {
    HostCapture host(kProfile);
    RecordingDriver driver;
    driver.status = c.status;
    const std::string bytes("X\x10" "a7Lx\x00" "02A3\x10\x01\x02 \r", 16);
    HostPacket packet = PacketOf(bytes);
    const int before = PCT.commandCount;
    DispatchHostPacket(driver, packet);
    std::string expected = bytes;
    expected[7] = static_cast<char>(c.code);
    EXPECT_EQ(host.Take(), expected);
    EXPECT_EQ(driver.sent, std::vector<std::uint8_t>{'2'});
    EXPECT_EQ(PCT.commandCount, before + 1);
  }
}

}  // namespace
