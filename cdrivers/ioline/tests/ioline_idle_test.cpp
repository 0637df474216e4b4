// The ping after the device's quiet spell, run through the loop in process
// on a short quiet second: it comes after thirty of them counted from the
// device's last byte, whether the host is silent or keeps asking for an
// input.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "cdrivers/common/driver_loop.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/idle_run.h"
#include "cdrivers/ioline/ioline_driver.h"
#include "tests/support/fd_io.h"

namespace {

using namespace std::chrono_literals;

// "getio" for input 3.
std::string GetInputThree() {
  std::string bytes = std::string("X?a0BA\x00" "0G00003\r", 15);
  bytes[1] = static_cast<char>(bytes.size());
  return bytes;
}

TEST(IolineIdleTest, TheDeviceIsPingedThirtyQuietSecondsAfterItsLastByteWhateverTheHostSends) {
  constexpr auto kQuietSecond = 40ms;
  struct Case { const char* name; std::string packet; std::chrono::milliseconds interval; };
  const Case cases[] = {
      {"silent host", "", 0ms},
      {"host asking for an input every 15 ms", GetInputThree(), 15ms},
  };
  std::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    HostCapture host(kBarixProfile);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    InstallDevice(std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0])));
    const rt::UniqueFd device(ends[1]);
    cBarixDriver driver;
    driver.Initialise();
    driver.SetQuietSecond(kQuietSecond);
    driver.SetPingAnswerWait(100ms);
    DriverLoop loop(driver);
    PeriodicSender chatter(host.HostSide(), c.packet, c.interval);
    std::string atDevice;
    const auto took = TurnUntil(
        loop,
        [&](auto) {
          testsupport::ReadAvailable(device.get(), atDevice);
          host.Take();
          return atDevice.find("version\r") != std::string::npos;
        },
        4s);
    ASSERT_TRUE(took.has_value()) << c.name;
    EXPECT_GE(*took, cPingCountdown::kAfterGoodPing * kQuietSecond - 100ms) << c.name;
    EXPECT_LT(*took, cPingCountdown::kAfterGoodPing * kQuietSecond + 1500ms) << c.name;
    if (!c.packet.empty()) {
      EXPECT_NE(atDevice.find("getio,00003\r"), std::string::npos) << c.name;
    }
    InstallDevice(nullptr);
  }
}

}  // namespace
