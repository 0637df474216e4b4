// A door lock that changes state by itself is asked again 30 seconds later.
#include <gtest/gtest.h>

#include "drivers/gatewaylink/tests/driver_fixture.h"
#include "runtime/tests/fake_clock.h"
#include "tests/support/loopback.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Feeds poll replies for one lock straight to the controller object and checks, on a fake clock,
// when the check-up is armed, re-armed or left out. The first poll registers device 25, so it must
// come before the lookup; later polls change or repeat the locked value. Arming shows both in the
// captured level-2 log line and in the device's timer.
const char* const kArmedLine = "state change for door lock, will query in 30 seconds";

json Lock(const char* locked) { return json{{"id", 25}, {"name", "Front"}, {"category", 7}, {"locked", locked}}; }

int ArmedLines(const Packets& packets) {
  const auto logs = Logs(packets);
  return static_cast<int>(
      std::count_if(logs.begin(), logs.end(), [](const HostPacket& p) { return p.text == kArmedLine && p.level == 2; }));
}

// Whether the lock's check-up shot is still to come.
bool Armed(const cVeraDevice& lock) {
  // The pointer is null before the first change and again after the shot has fired, so it is
  // tested before the mode.
  return lock.doorLockChekcbackTimer && lock.doorLockChekcbackTimer->GetMode() != rt::Timer::Mode::Off;
}

class DoorLockCheckupTest : public DriverTest {
 protected:
  void SetUp() override {
    // Must run first: it creates the controller object whose address and port are set below.
    DriverTest::SetUp();
    // Where the check-up query goes when the shot fires: nowhere that answers.
    Globals::gVera->VeraAddress = "127.0.0.1";
    Globals::gVera->VeraPort = testsupport::UnusedLoopbackPort();
  }
  rt::FakeClock clock_;
};

TEST_F(DoorLockCheckupTest, AChangedLockArmsASingleShotOfThirtySeconds) {
  PollDevices(json::array({Lock("0")}));
  cVeraDevice& lock = Device(25);
  ASSERT_EQ(lock.doorLockChekcbackTimer, nullptr);

  EXPECT_EQ(ArmedLines(PollDevices(json::array({Lock("1")}))), 1);
  ASSERT_NE(lock.doorLockChekcbackTimer, nullptr);
  EXPECT_EQ(lock.doorLockChekcbackTimer->Period(), 30000);
  EXPECT_EQ(lock.doorLockChekcbackTimer->GetMode(), rt::Timer::Mode::Single);

  // One millisecond short of the period; the next step completes 30000 ms.
  clock_.Advance(29999ms);
  rt::DoEvents(0);
  EXPECT_EQ(lock.doorLockChekcbackTimer->GetMode(), rt::Timer::Mode::Single) << "fired early";
  clock_.Advance(1ms);
  rt::DoEvents(0);
  EXPECT_EQ(lock.doorLockChekcbackTimer, nullptr) << "did not fire after 30 seconds";
}

TEST_F(DoorLockCheckupTest, ASecondChangeReArmsTheSameTimer) {
  PollDevices(json::array({Lock("0")}));
  cVeraDevice& lock = Device(25);
  PollDevices(json::array({Lock("1")}));
  const rt::Timer* timer = lock.doorLockChekcbackTimer.get();

  clock_.Advance(20s);
  EXPECT_EQ(ArmedLines(PollDevices(json::array({Lock("0")}))), 1);
  EXPECT_EQ(lock.doorLockChekcbackTimer.get(), timer);
  // 40 s after the first change but only 20 s after the second, so a timer still counting from the
  // first would have fired.
  clock_.Advance(20s);
  rt::DoEvents(0);
  EXPECT_TRUE(Armed(lock)) << "the count was not restarted";
}

TEST_F(DoorLockCheckupTest, NoCheckupWhenTheLockIsUnchangedOrAReportIsOwed) {
  PollDevices(json::array({Lock("0")}));
  cVeraDevice& lock = Device(25);
  EXPECT_EQ(ArmedLines(PollDevices(json::array({Lock("0")}))), 0);

  lock.WaitingQuery = true;
  const auto packets = PollDevices(json::array({Lock("1")}));
  EXPECT_EQ(ArmedLines(packets), 0);
  // The change itself still reaches the host: locked "1" is reported as OFF.
  EXPECT_EQ(Summary(Units(packets)[0]), "OFF addr=25");
  EXPECT_EQ(lock.doorLockChekcbackTimer, nullptr);
}

}  // namespace
}  // namespace gatewaylink_test
