// The CM19's ping, run through the loop in process on a ping period of one
// second: it comes one period after the transceiver's last report, whether
// the host is silent or keeps sending.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cdrivers/common/driver_loop.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/idle_run.h"
#include "cdrivers/radiousb/cm19_driver.h"
#include "cdrivers/radiousb/cm19_profile.h"
#include "cdrivers/radiousb/tests/fake_cm19.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;

// The host's "active mode" letter, which the CM19 does not pass on.
std::string ActiveMode() { return std::string("X\x10" "a0Lx\x40" "0A0000  \r", 16); }

TEST(Cm19IdleTest, ASilentTransceiverIsPingedOnePeriodAfterItsLastReportWhateverTheHostSends) {
  struct Case { const char* name; std::string packet; std::chrono::milliseconds interval; };
  const Case cases[] = {
      {"silent host", "", 0ms},
      {"host sending a mode command every 100 ms", ActiveMode(), 100ms},
  };
  const int pingTime = PingTime;
  PingTime = 1;
  for (const Case& c : cases) {
    HostCapture host(kCM19Profile);
    FakeCm19 cm19;
    cCM19Driver driver;
    driver.Initialise();
    cm19.Plug();
    driver.Start(0, nullptr);
    cm19.SetAnswering(false);
    cm19.Device().ClearWrites();
    DriverLoop loop(driver);
    PeriodicSender chatter(host.HostSide(), c.packet, c.interval);
    const auto took = TurnUntil(
        loop,
        [&](auto) {
          host.Take();
          return !cm19.Device().Writes().empty();
        },
        4s);
    ASSERT_TRUE(took.has_value()) << c.name;
    EXPECT_GE(*took, 900ms) << c.name;
    EXPECT_LT(*took, 1900ms) << c.name;
    EXPECT_EQ(cm19.Device().Writes(), std::vector<Bytes>{Bytes{0x8B}}) << c.name;
    RunningDevice().Close();
  }
  PingTime = pingTime;
}

}  // namespace
