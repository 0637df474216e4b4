// The host-packet handling every C driver shares, with a driver that only
// records what reaches it.
#include "cdrivers/common/skeleton.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

// Both answers can be set from outside: a test picks what Send returns through answer and status,
// and which CCM letter the driver claims through ownLetter. The CCM path goes through HandleCCM,
// other packets through Send, so an empty sent proves that a packet stayed on the CCM side.
class RecordingDriver : public iCDriver {
 public:
  void Start(int, char**) override {}
  void DeviceInput(const std::uint8_t*, std::size_t) override {}
  // The letter is recorded before the answer is chosen, so sent also shows packets that are held
  // or never echoed. The status matters only for kEchoNow.
  HostAnswer Send(HostPacket& packet) override {
    sent.push_back(packet.Command());
    if (answer == HostAnswer::Kind::kEchoLater) return HostAnswer::Later();
    if (answer == HostAnswer::Kind::kNoEcho) return HostAnswer::None();
    return HostAnswer::Echo(status);
  }
  // False hands the letter back to the shared handling; with the default 'w', the letters the
  // shared set knows all get there.
  bool HandleCCM(HostPacket& packet) override { return packet.Command() == ownLetter; }

  std::vector<std::uint8_t> sent;
  int status = 0;
  HostAnswer::Kind answer = HostAnswer::Kind::kEchoNow;
  std::uint8_t ownLetter = 'w';
};

// What follows the letter in a CCM packet of the common 16 bytes whose
// parameters say nothing.
const std::string kPlainCcmBody = "0000  \r";

// ON for A3 with a level and both parameters set, and a transaction id of
// its own, so that an echo that lost or moved any field shows.
std::string UnitCommandBytes() {
  testsupport::CHostFields fields = WithParams(UnitFields('2', 'A', '3', 0, 0x10), 0x01, 0x02);
  fields.transaction = '7';
  return testsupport::EncodeCHostPacket(fields);
}
const std::string kUnitCommand = UnitCommandBytes();

// The tag ends in one space and some shared CCM texts begin with another, hence the two spaces in
// expected lines such as "K:  is now in Active mode.".
const DriverProfile kSkeletonProfile = UsbDriverProfile(
    {
        .tag = "K: ",
        .banner = "",
        .longestHostPacket = 62,
        .deviceReadSize = 8,
        .logTextLimit = 195,
        .hexDumpLimit = 59,
    },
    "pnx-test");

using Logs = std::vector<std::pair<int, std::string>>;

TEST(SharedCcmTest, LettersEveryDriverAnswers) {
  struct Case { char letter; Logs logs; std::uint8_t monitorMode; std::uint8_t debugMode; };
  // 'P' is a known letter that does nothing and logs nothing, unlike 'Z' and a zero letter, which
  // are reported as unimplemented.
  const Case cases[] = {
      {'M', {{2, "K:  is now in Monitor mode."}}, 1, 0},
      {'A', {{2, "K:  is now in Active mode."}}, 0, 0},
      {'D', {{4, "K: Entering Debug Mode"}}, 0, 1},
      {'P', {}, 0, 0},
      {'Z', {{4, "K:  Unimplemented CCM command--No Action"}}, 0, 0},
      {'\0', {{4, "K:  Unimplemented CCM command--No Action"}}, 0, 0},
  };
  for (const auto& c : cases) {
    HostCapture host(kSkeletonProfile);
    // 'A' starts in Monitor mode, since its switch to 0 would not show from 0. The other rows
    // start at 0, so only 'M' may raise it.
    PCT.monitorMode = c.letter == 'A' ? 1 : 0;
    RecordingDriver driver;
    HostPacket packet = Ccm(c.letter, kPlainCcmBody);
    DispatchHostPacket(driver, packet);
    EXPECT_EQ(host.Logs(), c.logs) << c.letter;
    EXPECT_EQ(PCT.monitorMode, c.monitorMode) << c.letter;
    EXPECT_EQ(PCT.debugMode, c.debugMode) << c.letter;
    EXPECT_TRUE(driver.sent.empty());
  }
  // PCT is global and outlives this test, so the mode is put back for whichever test runs next.
  PCT.monitorMode = 0;
}

TEST(SharedCcmTest, DebugModeTogglesOffAtLevelTwo) {
  HostCapture host(kSkeletonProfile);
  RecordingDriver driver;
  HostPacket packet = Ccm('D', kPlainCcmBody);
  DispatchHostPacket(driver, packet);
  DispatchHostPacket(driver, packet);
  // The whole list is compared, so a further line from either dispatch fails too.
  EXPECT_EQ(host.Logs(), (Logs{{4, "K: Entering Debug Mode"}, {2, "K: Exiting Debug Mode"}}));
  EXPECT_EQ(PCT.debugMode, 0);
}

TEST(SharedCcmTest, DriverLettersComeFirstAndLettersOutsideTheSharedSetAreUnimplemented) {
  DriverProfile profile = kSkeletonProfile;
  // Narrows the shared letters to 'D' and 'Q': 'A', 'M' and 'P', which the unrestricted profile
  // knows, must now fall through.
  profile.sharedCcm = "DQ";
  HostCapture host(profile);
  RecordingDriver driver;
  for (const char letter : {'w', 'A', 'M', 'P'}) {
    HostPacket packet = Ccm(letter, kPlainCcmBody);
    DispatchHostPacket(driver, packet);
  }
  // Four letters give three lines, because the driver claims 'w' and that leaves no log. The
  // parentheses matter: they ask for three copies of one entry.
  EXPECT_EQ(host.Logs(), Logs(3, {4, "K:  Unimplemented CCM command--No Action"}));
  // 'M' comes after 'A' in the loop, so had it still been acted on, the mode would be 1 here.
  EXPECT_EQ(PCT.monitorMode, 0);
}

TEST(SharedCcmTest, QuitClosesTheDeviceAndEndsWithZero) {
  struct ClosingDevice : OpenDescriptorDevice {
    ClosingDevice() : OpenDescriptorDevice(rt::UniqueFd()) {}
    // Writes to stderr because that is the stream EXPECT_EXIT matches; the exit code alone would
    // not show that the device was closed.
    void Close() override { std::fputs("device closed\n", stderr); }
  };
  EXPECT_EXIT(
      {
        HostCapture host(kSkeletonProfile);
        RecordingDriver driver;
        InstallDevice(std::make_unique<ClosingDevice>());
        HostPacket packet = Ccm('Q', kPlainCcmBody);
        DispatchHostPacket(driver, packet);
      },
      ::testing::ExitedWithCode(0), "device closed");
}

TEST(DispatchHostPacketTest, OtherPacketsGoToTheDriverAndAreEchoedWithItsResult) {
  struct Case { int status; std::uint8_t code; };
  // The echo has one byte for the result, so only the low eight bits survive: -127 becomes 0x81
  // and 0x1234 becomes 0x34.
  const Case cases[] = {{0, 0}, {3, 3}, {-127, 0x81}, {0x1234, 0x34}};
  for (const auto& c : cases) {
    HostCapture host(kSkeletonProfile);
    RecordingDriver driver;
    driver.status = c.status;
    const std::string bytes = kUnitCommand;
    HostPacket packet = PacketOf(bytes);
    const int before = PCT.commandCount;
    DispatchHostPacket(driver, packet);
    std::string expected = bytes;
    // Byte 7 carries the result; every other byte must come back as it was sent.
    expected[7] = static_cast<char>(c.code);
    EXPECT_EQ(host.Take(), expected);
    EXPECT_EQ(driver.sent, std::vector<std::uint8_t>{'2'});
    EXPECT_EQ(PCT.commandCount, before + 1);
  }
}

TEST(DispatchHostPacketTest, TheDriverSaysWhetherAndWhenThePacketIsEchoed) {
  struct Case { HostAnswer::Kind answer; bool echoed; int counted; };
  const Case cases[] = {
      {HostAnswer::Kind::kEchoNow, true, 1},
      // A held packet counts as handed on; its answer comes later.
      {HostAnswer::Kind::kEchoLater, false, 1},
      // Drivers that ignore host commands neither echo nor count them.
      {HostAnswer::Kind::kNoEcho, false, 0},
  };
  const std::string bytes = kUnitCommand;
  for (const auto& c : cases) {
    HostCapture host(kSkeletonProfile);
    RecordingDriver driver;
    driver.answer = c.answer;
    // Differs from the 6 echoed by hand below, so an immediate echo cannot pass for a late one.
    driver.status = 5;
    HostPacket packet = PacketOf(bytes);
    const int before = PCT.commandCount;
    DispatchHostPacket(driver, packet);
    std::string echo = bytes;
    echo[7] = 5;
    EXPECT_EQ(host.Take(), c.echoed ? echo : "") << static_cast<int>(c.answer);
    EXPECT_EQ(PCT.commandCount, before + c.counted) << static_cast<int>(c.answer);
    // The held packet is answered by the driver when it is ready.
    if (!c.echoed) {
      // Runs for the kNoEcho row as well: dispatching must leave the packet whole enough to be
      // echoed afterwards.
      EchoHostPacket(packet, 6);
      echo[7] = 6;
      EXPECT_EQ(host.Take(), echo);
    }
  }
}

TEST(RunCDriverTest, EachDriverStatesItsLeastArgumentCount) {
  struct Case { int minArguments; std::vector<const char*> argv; };
  // Each argv has exactly minArguments words and is still refused, because the count includes the
  // program name: three words are only two arguments.
  const Case cases[] = {
      {3, {"prog", "dev", "127.0.0.1"}},
      {5, {"prog", "dev", "127.0.0.1", "20300", "name"}},
  };
  for (const auto& c : cases) {
    DriverProfile profile = kSkeletonProfile;
    profile.minArguments = c.minArguments;
    RecordingDriver driver;
    std::vector<char*> argv;
    for (const char* word : c.argv) argv.push_back(const_cast<char*>(word));
    // The child points stdout at stderr first, since the death test matches stderr only and the
    // message would otherwise be missed if it went to stdout.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          RunCDriver(profile, driver, static_cast<int>(argv.size()), argv.data());
        },
        ::testing::ExitedWithCode(1), "Not enough arguments.  I give up. ")
        << c.minArguments;
  }
}

TEST(DriverEndTest, StepsRunInOrderAndTheNumberFillsTheText) {
  struct NoisyDevice : OpenDescriptorDevice {
    NoisyDevice() : OpenDescriptorDevice(rt::UniqueFd()) {}
    // Closing leaves a log line of its own, so its place relative to the end text shows the order
    // of the steps.
    void Close() override { LogMessage("closed", kLogInfo); }
  };
  struct Case { DriverEnd end; long number; Logs logs; };
  // The rows cover no close at all, a close before the text, and a close after the text and a
  // pause. The first also fills %d with -1; the exit statuses 0, 2 and 3 differ so that each is
  // seen to be passed on.
  const Case cases[] = {
      {{"read failed: %d", DeviceClose::kKeep, {}, 0}, -1, {{4, "K: read failed: -1"}}},
      {{"gone", DeviceClose::kBeforeText, {}, 2}, 0, {{2, "K: closed"}, {4, "K: gone"}}},
      {{"gone", DeviceClose::kAfterPause, std::chrono::milliseconds(1), 3}, 0, {{4, "K: gone"}, {2, "K: closed"}}},
  };
  for (const auto& c : cases) {
    HostCapture host(kSkeletonProfile);
    InstallDevice(std::make_unique<NoisyDevice>());
    EXPECT_EXIT(EndDriver(c.end, c.number), ::testing::ExitedWithCode(c.end.status), "");
    // EndDriver ran in the child process but the lines are read here in the parent, so the capture
    // has to work across processes.
    EXPECT_EQ(host.Logs(), c.logs) << c.end.text;
    // The child's exit does not touch the parent's device, which is still installed and has to be
    // removed here.
    InstallDevice(nullptr);
  }
}

}  // namespace
