// The CM19 driver in process against a CM19 on the emulated bus: the silent
// minutes are the loop's time-outs, called one by one.
#include "cdrivers/radiousb/cm19_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/device_loop.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/radiousb/cm19_profile.h"
#include "cdrivers/radiousb/tests/fake_cm19.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;

class Cm19DriverTest : public testing::Test {
 protected:
  Cm19DriverTest() : host_(kCM19Profile) { driver_.Initialise(); }
  ~Cm19DriverTest() override { RunningDevice().Close(); }

  HostCapture host_;
  cCM19Driver driver_;
  FakeCm19 cm19_;
};

TEST_F(Cm19DriverTest, SilentMinutesArePingedThenTheTransceiverIsReportedMute) {
  cm19_.Plug();
  driver_.Start(0, nullptr);
  host_.LogTexts();
  cm19_.Device().ClearWrites();
  cm19_.SetAnswering(false);
  for (int minute = 0; minute < 4; ++minute) driver_.Idle();
  EXPECT_EQ(cm19_.Device().Writes(), std::vector<Bytes>(4, Bytes{0x8B}));
  EXPECT_TRUE(driver_.Receiver().PingPending());
  EXPECT_TRUE(host_.LogTexts().empty());
  driver_.Idle();
  EXPECT_EQ(host_.LogTexts(), std::vector<std::string>{"CM19: The CM19 is not responding"});
  EXPECT_EQ(PCT.pingCount, cCM19Driver::kPingCountStart);

  // The reply to a ping is taken silently.
  PCT.debugMode = 1;
  cm19_.SetAnswering(true);
  driver_.Idle();
  ASSERT_TRUE(ServeDeviceUntil(driver_, [&] { return !driver_.Receiver().PingPending(); }));
  const auto logs = host_.LogTexts();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "CM19: Got error response for command to CM19"), 0);
}

TEST_F(Cm19DriverTest, ReportsArrivingDuringAnAckWaitAreServed) {
  cm19_.Plug();
  driver_.Start(0, nullptr);
  host_.Take();
  // A security sensor's frame comes in before the acknowledgement.
  auto first = std::make_shared<std::atomic<bool>>(true);
  cm19_.Device().SetResponder([first](const Bytes& written) -> std::vector<Bytes> {
    if (first->exchange(false)) return {{0x29, 0x3A, 0x35, 0x0C, 0xF3}, {0xFF}};
    return {{0xFF}};
  });
  HostPacket on = UnitPacket(WithInterface(UnitFields('2', '0', '0', kFlagWireless), 'M', 'w'));
  EXPECT_EQ(driver_.Send(on).status(), 0);
  // The sensor's report reached the host instead of being lost in the wait.
  const auto sensor = WithInterface(UnitFields(0x0C, '3', 'A', 0x88, 1), 'S', 'w');
  EXPECT_NE(host_.Take().find(testsupport::EncodeCReport(sensor, "Ss")), std::string::npos);
}

// A camera-mount command repeated 200 times, a sensor's frame before each
// acknowledgement: every frame reaches the host, in order, as it comes.
TEST_F(Cm19DriverTest, EveryReportMetDuringARepeatedCommandIsServed) {
  cm19_.Plug();
  driver_.Start(0, nullptr);
  host_.Take();
  constexpr int kRepeats = 200;
  auto next = std::make_shared<std::atomic<int>>(0);
  cm19_.Device().SetResponder([next](const Bytes& written) -> std::vector<Bytes> {
    if (written[0] != 0x14) return {{0xFF}};
    const auto id = static_cast<std::uint8_t>(next->fetch_add(1));
    return {{0x29, id, static_cast<std::uint8_t>(id ^ 0x0F), 0x0C, 0xF3}, {0xFF}};
  });
  HostPacket camera = UnitPacket(WithInterface(UnitFields('0', '0', '0', 0, kRepeats), 'N', 'c'), 'N');
  EXPECT_EQ(driver_.Send(camera).status(), 0);
  const std::string written = host_.Take();
  const char* digits = "0123456789ABCDEF";
  std::size_t at = 0;
  for (int n = 0; n < kRepeats; ++n) {
    const std::string sensor = std::string("Sw\x88" "0\x0C") + digits[n >> 4] + digits[n & 15];
    at = written.find(sensor, at);
    ASSERT_NE(at, std::string::npos) << n;
  }
  EXPECT_EQ(written.find("report dropped"), std::string::npos);
}

}  // namespace
