// Thirty seconds after a door lock reported a new state, the controller is
// asked to poll it; the clock is moved by hand, the controller is a fake one.
#include <gtest/gtest.h>

#include "drivers/gatewaylink/tests/controller_fixture.h"

namespace gatewaylink_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const char* const kPollLock25 =
    "/data_request?id=action&output_format=json&DeviceNum=25&serviceId=urn:micasaverde-com:serviceId:HaDevice1&"
    "action=Poll";

json Lock(const char* locked) { return json{{"id", 25}, {"name", "Front"}, {"category", 7}, {"locked", locked}}; }

std::vector<std::string> Targets(const std::vector<testsupport::FakeController::Request>& requests) {
  std::vector<std::string> targets;
  for (const auto& request : requests) targets.push_back(request.target);
  return targets;
}

class LockCheckupQueryTest : public ControllerTest {};

TEST_F(LockCheckupQueryTest, TheControllerIsAskedToPollTheLockThirtySecondsAfterAChange) {
  PollDevices(json::array({Lock("0")}));
  cVeraDevice& lock = Device(25);
  PollDevices(json::array({Lock("1")}));
  ASSERT_NE(lock.doorLockChekcbackTimer, nullptr);

  clock_.Advance(29999ms);
  Capture([] { rt::DoEvents(0); });
  EXPECT_TRUE(controller_.ActionRequests().empty()) << "asked too early";

  clock_.Advance(1ms);
  const Packets packets = Capture([&] {
    rt::DoEvents(0);
    // Until the controller has answered, the next update reports the lock
    // whatever changed.
    EXPECT_TRUE(lock.WaitingQuery);
    EXPECT_TRUE(RunUntil([&] { return !lock.WaitingQuery; }));
  });
  EXPECT_EQ(Summaries(Logs(packets)), std::vector<std::string>{"log(2): sending door lock checkup query"});
  EXPECT_EQ(Targets(controller_.ActionRequests()), std::vector<std::string>{kPollLock25});

  // The timer is released; the lock now awaits the controller's answer.
  EXPECT_EQ(lock.doorLockChekcbackTimer, nullptr);
  ASSERT_TRUE(lock.pendingCommand.has_value());
  EXPECT_EQ(*lock.pendingCommand, clock_.Now());

  // So its next change without a job outcome goes to the host as "NoOp".
  const Packets next = PollDevices(json::array({Lock("0")}));
  ASSERT_FALSE(Units(next).empty());
  EXPECT_EQ(Summary(Units(next)[0]), "NoOp addr=25");
}

TEST_F(LockCheckupQueryTest, ACheckupWithNoOutcomeTimesOutAfterFiveMinutes) {
  PollDevices(json::array({Lock("0")}));
  cVeraDevice& lock = Device(25);
  PollDevices(json::array({Lock("1")}));
  clock_.Advance(30s);
  Capture([] { rt::DoEvents(0); });
  ASSERT_TRUE(lock.pendingCommand.has_value());

  clock_.Advance(301s);
  const Packets packets = PollDevices(json::array({Lock("1")}));
  EXPECT_EQ(Summaries(Logs(packets)),
            std::vector<std::string>{
                "log(4): pending command timeout waiting for success or failure from Vera with unit Front"});
  EXPECT_FALSE(lock.pendingCommand.has_value());
}

}  // namespace
}  // namespace gatewaylink_test
