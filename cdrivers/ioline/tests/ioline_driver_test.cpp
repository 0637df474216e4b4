// The driver's routines in-process, with socket pairs in place of the host
// and the device: the ping after quiet seconds (each Idle() is one), its
// answer, and the end when the device stays mute.
#include "cdrivers/ioline/ioline_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "tests/support/fd_io.h"

namespace {

using namespace std::chrono_literals;

class IolineDriverTest : public ::testing::Test {
 protected:
  IolineDriverTest() : host_(kBarixProfile) {
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
    device_.reset(ends[1]);
    driver_.Initialise();
    driver_.SetPingAnswerWait(100ms);
  }
  ~IolineDriverTest() override { RunningDevice().Close(); }

  void DeviceSends(const std::string& bytes) {
    ASSERT_EQ(write(device_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string AtDevice() {
    std::string bytes;
    testsupport::ReadAvailable(device_.get(), bytes);
    return bytes;
  }
  // Quiet seconds until the driver pings (at most `limit`).
  int QuietSecondsToPing(int limit = 100) {
    for (int second = 1; second <= limit; ++second) {
      driver_.Idle();
      if (!AtDevice().empty()) return second;
    }
    return -1;
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const auto& [level, text] : host_.Logs()) texts.push_back(text);
    return texts;
  }

  HostCapture host_;
  rt::UniqueFd device_;
  cBarixDriver driver_;
};

TEST_F(IolineDriverTest, VersionPingAfterThirtyQuietSecondsAndAGoodAnswer) {
  // The answer is there before the ping goes out; the driver reads it after.
  DeviceSends("version,1.05\r");
  for (int second = 1; second < 30; ++second) driver_.Idle();
  EXPECT_EQ(AtDevice(), "");
  driver_.Idle();
  EXPECT_EQ(AtDevice(), "version\r");
  EXPECT_EQ(driver_.Countdown().FailuresLeft(), cPingCountdown::kFailuresAllowed);
  EXPECT_EQ(QuietSecondsToPing(), 30);
}

TEST_F(IolineDriverTest, DeviceDataPutsThePingOffAndLinesCrossingThePingAreReported) {
  for (int second = 1; second < 29; ++second) driver_.Idle();
  const std::string line = "statechange,4,1\r";
  driver_.DeviceInput(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  host_.Take();
  // The next state change comes with the ping's answer.
  DeviceSends("statechange,4,0\rversion,1.05\r");
  EXPECT_EQ(QuietSecondsToPing(), 60);
  const std::string report = std::string("B\x10" "a0BA\x80" "0C00004\x01" "0", 16);
  EXPECT_EQ(host_.Take(), report);
  EXPECT_EQ(driver_.Countdown().FailuresLeft(), cPingCountdown::kFailuresAllowed);
}

TEST_F(IolineDriverTest, AnswersThatAreNotTheVersionCountAsFailures) {
  const struct {
    const char* name;
    std::string answer;
    std::vector<std::string> logs;
  } cases[] = {
      {"no answer", "", {}},
      {"another line only", "cmderr\r", {"Received Command Error", "No match ping response."}},
      {"an answer cut short", "vers", {}},
  };
  for (const auto& c : cases) {
    cBarixDriver driver;
    driver.Initialise();
    driver.SetPingAnswerWait(50ms);
    DeviceSends(c.answer);
    for (int second = 1; second <= 30; ++second) driver.Idle();
    EXPECT_EQ(AtDevice(), "version\r") << c.name;
    EXPECT_EQ(driver.Countdown().FailuresLeft(), cPingCountdown::kFailuresAllowed - 1) << c.name;
    EXPECT_EQ(LogTexts(), c.logs) << c.name;
  }
}

TEST_F(IolineDriverTest, ThreePingsWithoutAnAnswerEndTheDriver) {
  EXPECT_EXIT(
      {
        PCT.debugMode = 1;
        for (int second = 0; second < 60; ++second) driver_.Idle();
      },
      ::testing::ExitedWithCode(0), "");
  // The pings went out after 30, 40 and 50 quiet seconds.
  EXPECT_EQ(AtDevice(), "version\rversion\rversion\r");
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.push_back("barix: Too long waiting for controller response (ping)");
  expected.push_back("barix: No response PING");
  expected.push_back("The Barix does not answer its pings, quitting.");
  std::vector<std::string> logs;
  for (const auto& text : LogTexts()) {
    if (text.find('@') == std::string::npos) logs.push_back(text);  // hex dumps aside
  }
  EXPECT_EQ(logs, expected);
}

TEST_F(IolineDriverTest, SendAnswersTheBytesWritten) {
  HostPacket set = PacketOf(std::string("X\x11" "a0BA\x00" "0C00003\x01" "1\r", 17));
  EXPECT_EQ(driver_.BariXsend(set), 14);
  EXPECT_EQ(AtDevice(), "setio,00003,1\r");
  HostPacket bad = PacketOf(std::string("X\x11" "a0BA\x00" "0C00003\x01" ",\r", 17));
  EXPECT_EQ(driver_.BariXsend(bad), 0);
  EXPECT_EQ(AtDevice(), "");
  device_.reset();
  EXPECT_EQ(driver_.BariXsend(set), 0xFF);
}

// The ping's answer wait ends at its deadline whatever the device keeps
// sending.
class IolinePingFloodTest : public IolineDriverTest {
 protected:
  // Floods the device link with `bytes` until the test ends or for three
  // seconds at most (a wait that does not end by itself then ends late and
  // fails its test instead of hanging it); the host takes the lines the
  // driver logs about them.
  void Flood(const std::string& pattern) {
    std::string bytes;
    while (bytes.size() < 4096) bytes += pattern;
    flooding_ = std::thread([this, bytes] {
      std::string logs;
      for (const auto end = std::chrono::steady_clock::now() + 3s; !stop_ && std::chrono::steady_clock::now() < end;) {
        send(device_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        testsupport::ReadAvailable(host_.HostSide(), logs);
        logs.clear();
      }
    });
  }
  ~IolinePingFloodTest() override {
    stop_ = true;
    if (flooding_.joinable()) flooding_.join();
  }

  std::atomic<bool> stop_{false};
  std::thread flooding_;
};

TEST_F(IolinePingFloodTest, PingWaitEndsAtItsDeadlineWhateverTheDeviceSends) {
  struct Case { const char* name; std::string flood; };
  const Case cases[] = {
      {"line ends", "\r\n"},
      {"status lines", "state,1,0\r\n"},
      {"bare carriage returns", "\r"},
  };
  driver_.SetPingAnswerWait(300ms);
  for (const auto& c : cases) {
    stop_ = false;
    Flood(c.flood);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver_.PingController()) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << c.name;
    stop_ = true;
    flooding_.join();
    AtDevice();
  }
}

// The host is watched during the ping's answer wait: a command sent then is
// held for the loop, a quit ends the driver then.
TEST_F(IolineDriverTest, HostIsWatchedDuringThePingWait) {
  driver_.SetPingAnswerWait(1500ms);
  const std::string command =
      testsupport::EncodeCHostPacket(WithParams(WithInterface(UnitFields('2', 'A', '3', 0, 0x01), 'B', 'x'), 0x01, 0x00));
  ASSERT_TRUE(testsupport::WriteAll(host_.HostSide(), command, 1s));
  EXPECT_FALSE(driver_.PingController());
  // The command waits, in order, for the loop to serve it.
  ASSERT_EQ(TheHostInbox().HeldCount(), 1u);
  EXPECT_EQ(TheHostInbox().Take().Command(), '2');

  // Timed against the two seconds a quit is given, far short of this wait;
  // the death test's forked child starts within the time.
  driver_.SetPingAnswerWait(5s);
  ASSERT_TRUE(testsupport::WriteAll(host_.HostSide(), command + AsText(Ccm('Q', "0000  \r").Echo()), 1s));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(driver_.PingController(), ::testing::ExitedWithCode(0), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
