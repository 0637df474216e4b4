// The loop's idle job counts the device's silence from its last byte, also
// when that byte was read within a device wait rather than by the loop.
#include "cdrivers/common/driver_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/idle_run.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "tests/support/fd_io.h"

namespace {

using namespace std::chrono_literals;

const DriverProfile kLoopProfile = LineDriverProfile({
    .tag = "L: ",
    .banner = "",
    .longestHostPacket = 62,
    .deviceReadSize = 8,
    .logTextLimit = 195,
    .hexDumpLimit = 59,
});

// Every command waits up to 100 ms for a byte of the device's answer and
// reads it within the wait; the loop itself does not watch the device.
class AnswerReadingDriver : public iCDriver {
 public:
  explicit AnswerReadingDriver(int device) : device_(device) {}
  void Start(int, char**) override {}
  int DeviceDescriptor() const override { return -1; }
  timeval SelectTimeout() override { return ToTimeval(200ms); }
  void Idle() override { ++idles; }
  void DeviceInput(const std::uint8_t*, std::size_t) override {}
  HostAnswer Send(HostPacket&) override {
    if (WaitOnDevice(device_, POLLIN, 100ms).end == DeviceWaitEnd::kReady) {
      char byte;
      EXPECT_EQ(read(device_, &byte, 1), 1);
    }
    return HostAnswer::Echo(0);
  }

  int idles = 0;

 private:
  int device_;
};

TEST(DriverLoopTest, BytesReadWithinADeviceWaitCountAsTheDeviceSpeaking) {
  struct Case { const char* name; std::string deviceSends; int fewestIdles; int mostIdles; };
  const Case cases[] = {
      // Periods of 200 ms one after the other over a second (each run
      // waits for the command being served to end).
      {"silent device", "", 2, 6},
      // None: at most one where a loaded machine held the device back.
      {"device sending a byte every 20 ms", "x", 0, 1},
  };
  for (const Case& c : cases) {
    HostCapture host(kLoopProfile);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const rt::UniqueFd driverSide(ends[0]);
    const rt::UniqueFd deviceSide(ends[1]);
    AnswerReadingDriver driver(driverSide.get());
    DriverLoop loop(driver);
    PeriodicSender hostSends(host.HostSide(), testsupport::EncodeCHostPacket(UnitFields('2', 'A', '1')), 20ms);
    PeriodicSender deviceSends(deviceSide.get(), c.deviceSends, 20ms);
    ASSERT_TRUE(TurnUntil(
        loop,
        [&](std::chrono::milliseconds elapsed) {
          host.Take();
          return elapsed >= 1s;
        },
        3s));
    EXPECT_GE(driver.idles, c.fewestIdles) << c.name;
    EXPECT_LE(driver.idles, c.mostIdles) << c.name;
    EXPECT_GT(hostSends.Sent(), 10) << c.name;
  }
}

}  // namespace
