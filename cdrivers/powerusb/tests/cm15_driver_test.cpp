// The CM15 driver in process against a CM15 on the emulated bus: the
// silent minutes are the loop's time-outs, called one by one, and the
// pauses are skipped, so the restart rule is seen without waiting.
#include "cdrivers/powerusb/cm15_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/device_loop.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/powerusb/cm15_profile.h"
#include "cdrivers/powerusb/tests/fake_cm15.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;

class Cm15DriverTest : public testing::Test {
 protected:
  Cm15DriverTest() : host_(kCM15Profile), driver_([this](int seconds) { pauses_.push_back(seconds); }) {
    driver_.Initialise();
  }
  ~Cm15DriverTest() override { RunningDevice().Close(); }

  static bool Has(const std::vector<std::string>& logs, const std::string& text) {
    return std::find(logs.begin(), logs.end(), text) != logs.end();
  }

  std::size_t StatusRequests() {
    const auto writes = cm15_.Device().Writes();
    return static_cast<std::size_t>(std::count(writes.begin(), writes.end(), Bytes{0x8B}));
  }

  HostCapture host_;
  std::vector<int> pauses_;
  cCM15Driver driver_;
  FakeCm15 cm15_;
};

TEST_F(Cm15DriverTest, UnplugFailingPingsRestartAndReplug) {
  cm15_.Plug();
  driver_.Start(0, nullptr);
  EXPECT_EQ(pauses_, std::vector<int>{4});
  EXPECT_TRUE(Has(host_.LogTexts(), "CM15: Ready !"));
  ASSERT_TRUE(ServeDeviceUntil(driver_, [&] { return driver_.Receiver().Firmware() == 'b'; }));

  // A silent minute: one ping, answered.
  driver_.Idle();
  EXPECT_EQ(PCT.pingCount, 4);
  ASSERT_TRUE(ServeDeviceUntil(driver_, [&] { return PCT.pingCount == 5; }));
  EXPECT_EQ(StatusRequests(), 2u);

  cm15_.Unplug();
  ASSERT_TRUE(ServeDeviceUntil(
      driver_, [&] { return Has(host_.LogTexts(), "CM15: CM15 has terminated service (USB unplugged ?)"); }));

  // Five silent minutes: five pings that cannot be written.
  for (int minute = 0; minute < 5; ++minute) driver_.Idle();
  const auto pings = host_.LogTexts();
  EXPECT_EQ(std::count(pings.begin(), pings.end(), "CM15: Write error at ping: 4"), 5);

  // The sixth: the restart, which finds no device and leaves the driver
  // running. The interface had gone already: that nothing was left to
  // close is no error.
  driver_.Idle();
  const auto restart = host_.LogTexts();
  for (const char* line : {"CM15: The CM15 is not responding", "CM15: Attempting to restart the USB port",
                           "CM15: No CM15 Found", "CM15: Error opening CM15 (1)"}) {
    EXPECT_TRUE(Has(restart, line)) << line;
  }
  EXPECT_FALSE(Has(restart, "CM15: Error closing the USB port"));
  EXPECT_EQ(PCT.pingCount, 4);

  // Plugged in again: the restarted watch takes it, and the next ping is
  // written and answered.
  cm15_.Device().ClearWrites();
  cm15_.Plug();
  const testsupport::Deadline deadline(5s);
  while (PCT.pingCount != 5) {
    ASSERT_FALSE(deadline.Passed()) << "the device plugged in again was not taken";
    driver_.Idle();
    ServeDeviceUntil(driver_, [&] { return PCT.pingCount == 5; }, 200ms);
  }
  EXPECT_GE(StatusRequests(), 1u);
  EXPECT_FALSE(Has(host_.LogTexts(), "CM15: Attempting to restart the USB port"));
}

TEST_F(Cm15DriverTest, ASilentInterfaceIsRestartedAndFoundAgain) {
  cm15_.Plug();
  driver_.Start(0, nullptr);
  ASSERT_TRUE(ServeDeviceUntil(driver_, [&] { return driver_.Receiver().Firmware() == 'b'; }));
  host_.LogTexts();
  cm15_.SetAnswering(false);
  for (int minute = 0; minute < 5; ++minute) driver_.Idle();
  EXPECT_EQ(StatusRequests(), 6u);
  driver_.Idle();
  const auto restart = host_.LogTexts();
  EXPECT_TRUE(Has(restart, "CM15: Attempting to restart the USB port"));
  EXPECT_FALSE(Has(restart, "CM15: Error closing the USB port"));
  EXPECT_FALSE(Has(restart, "CM15: No CM15 Found"));
  EXPECT_EQ(std::vector<int>(pauses_.end() - 1, pauses_.end()), std::vector<int>{2});

  cm15_.SetAnswering(true);
  driver_.Idle();
  EXPECT_TRUE(ServeDeviceUntil(driver_, [&] { return PCT.pingCount == 5; }));
}

TEST_F(Cm15DriverTest, ReportsArrivingDuringAnAckWaitAreServed) {
  cm15_.Plug();
  driver_.Start(0, nullptr);
  ASSERT_TRUE(ServeDeviceUntil(driver_, [&] { return driver_.Receiver().Firmware() == 'b'; }));
  host_.Take();
  cm15_.Device().ClearWrites();
  // As a real CM15 does, the interface answers the first address with a
  // powerline report it received meanwhile, then the acknowledgement; the
  // function gets its acknowledgement after a radio report.
  auto first = std::make_shared<std::atomic<bool>>(true);
  cm15_.Device().SetResponder([first](const Bytes& written) -> std::vector<Bytes> {
    if (written[0] == 0x04 && first->exchange(false)) return {{0x5A, 0x02, 0x00, 0x6E}, {0x55}};
    if (written[0] == 0x06) return {{0x5D, 0x20, 0x70, 0x8F, 0x08, 0xF7}, {0x55}};
    return {{0x55}};
  });
  HostPacket on = UnitPacket(UnitFields('2', '0', '0'));
  EXPECT_EQ(driver_.Send(on).status(), 0);
  // Each goes out once.
  EXPECT_EQ(cm15_.Device().Writes(), (std::vector<Bytes>{{0x04, 0x66}, {0x06, 0x62}}));
  // The report was kept: the OFF that follows applies to its address, A2.
  cm15_.Device().PushIn({0x5A, 0x02, 0x01, 0x63});
  const std::string offA2 = testsupport::EncodeCReport(UnitFields('3', '0', '1', 0x80), "1s").substr(0, 11);
  ASSERT_TRUE(ServeDeviceUntil(driver_, [&] { return host_.Take().find(offA2) != std::string::npos; }));
}

// A command and a burst in one go, as a busy home makes them: the
// interface sends 60 sensor frames and an acknowledgement that no write
// awaits, all still queued when ON A1 starts. That acknowledgement does
// not answer the address: the function goes out only after the interface
// answered the address itself, 0.2 s after it.
TEST_F(Cm15DriverTest, AnAcknowledgementQueuedBeforeAWriteDoesNotAnswerIt) {
  cm15_.Plug();
  driver_.Start(0, nullptr);
  ASSERT_TRUE(ServeDeviceUntil(driver_, [&] { return driver_.Receiver().Firmware() == 'b'; }));
  host_.Take();
  cm15_.Device().ClearWrites();
  auto addressAnswered = std::make_shared<std::atomic<bool>>(false);
  auto functionBeforeItsTurn = std::make_shared<std::atomic<bool>>(false);
  cm15_.Device().SetResponder([=](const Bytes& written) -> std::vector<Bytes> {
    if (written[0] == 0x04) return {};  // answered by the test below, late
    if (!addressAnswered->load()) functionBeforeItsTurn->store(true);
    return {{0x55}};
  });
  for (int n = 0; n < 60; ++n) cm15_.Device().PushIn({0x5D, 0x29, static_cast<std::uint8_t>(n), 0x35, 0x0C, 0xF3});
  cm15_.Device().PushIn({0x55});
  ASSERT_TRUE(cm15_.Device().WaitForInTaken(5s));

  std::thread answerAddress([&] {
    if (!cm15_.Device().WaitForWrites(1, 5s)) return;
    std::this_thread::sleep_for(200ms);
    addressAnswered->store(true);
    cm15_.Device().PushIn({0x55});
  });
  HostPacket on = UnitPacket(UnitFields('2', '0', '0'));
  EXPECT_EQ(driver_.Send(on).status(), 0);
  answerAddress.join();
  EXPECT_FALSE(functionBeforeItsTurn->load());
  EXPECT_EQ(cm15_.Device().Writes(), (std::vector<Bytes>{{0x04, 0x66}, {0x06, 0x62}}));
}

}  // namespace
