// The queue of the host commands' controller requests, in the test process
// against a fake controller: how many go out at once, the order within a
// lane, and what a reply runs.
#include "drivers/gatewaylink/controller_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "drivers/gatewaylink/tests/controller_fixture.h"

namespace gatewaylink_test {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpTestReply;

std::string Request(int n) { return "/data_request?id=lu_action&DeviceNum=" + std::to_string(n) + "&n=" + std::to_string(n); }

class ControllerQueueTest : public ControllerTest {
 protected:
  vera::ControllerQueue& Queue() { return *Globals::gVera->Requests; }

  // Sends request `n` in `lane`; its reply is noted in replies_.
  void Send(int n, const std::string& lane) {
    Queue().Send({Request(n), lane}, [this, n](const std::string& reply) { replies_.push_back({n, reply}); });
  }

  size_t ActionsSeen() const { return controller_.ActionRequests().size(); }

  struct Reply {
    int n;
    std::string body;
  };
  std::vector<Reply> replies_;
};

TEST_F(ControllerQueueTest, AtMostSixteenGoOutAtOnceAndTheRestFollowInOrder) {
  controller_.SetActionReplyFor("lu_action", HttpTestReply::HoldThenAnswer(HttpTestReply::Json(200, R"({"JobID": "1"})")));
  constexpr int kRequests = 20;
  for (int n = 1; n <= kRequests; ++n) Send(n, "device " + std::to_string(n));
  ASSERT_TRUE(RunUntil([&] { return ActionsSeen() == vera::ControllerQueue::kMostRequestsOut; }));
  EXPECT_FALSE(RunUntil([&] { return ActionsSeen() > vera::ControllerQueue::kMostRequestsOut; }, 300ms));
  EXPECT_EQ(Queue().WaitingCount(), static_cast<size_t>(kRequests) - vera::ControllerQueue::kMostRequestsOut);

  // The first sixteen were the first given; replies make room for the rest
  // (out together, they may reach the controller in any order).
  std::set<std::string> first;
  for (const auto& action : controller_.ActionRequests()) first.insert(action.target);
  for (int n = 1; n <= 16; ++n) EXPECT_EQ(first.count(Request(n)), 1u) << n;
  ASSERT_TRUE(RunUntil([&] { return controller_.HeldCount() == vera::ControllerQueue::kMostRequestsOut; }));
  controller_.ReleaseHeld();
  ASSERT_TRUE(RunUntil([&] { return controller_.HeldCount() == 4; }));
  controller_.ReleaseHeld();
  ASSERT_TRUE(RunUntil([&] { return replies_.size() == static_cast<size_t>(kRequests); }));
  EXPECT_EQ(Queue().OutCount(), 0u);
}

TEST_F(ControllerQueueTest, ALanesRequestsGoOutOneAtATimeInTheOrderGiven) {
  HttpTestReply slow = HttpTestReply::Json(200, R"({"JobID": "1"})");
  slow.delay = 50ms;
  controller_.SetActionReply(slow);
  for (int n = 1; n <= 5; ++n) Send(n, "device 5");
  Send(6, "device 6");
  // The other lane's request goes out beside the first, not behind all five.
  ASSERT_TRUE(RunUntil([&] { return ActionsSeen() == 2; }));
  EXPECT_EQ(Queue().OutCount(), 2u);
  ASSERT_TRUE(RunUntil([&] { return replies_.size() == 6; }));
  std::vector<int> lane5;
  for (const auto& action : controller_.ActionRequests()) {
    for (int n = 1; n <= 5; ++n) {
      if (action.target == Request(n)) lane5.push_back(n);
    }
  }
  EXPECT_EQ(lane5, (std::vector<int>{1, 2, 3, 4, 5}));
  for (const Reply& reply : replies_) EXPECT_NE(reply.body.find("JobID"), std::string::npos);
}

TEST_F(ControllerQueueTest, NothingToSendIsAnsweredAtOnceWithAnEmptyReply) {
  Queue().Send({"", "device 1"}, [this](const std::string& reply) { replies_.push_back({0, reply}); });
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].body, "");
  EXPECT_EQ(ActionsSeen(), 0u);
}

TEST_F(ControllerQueueTest, OnceTheDriverEndsNothingIsSentAndNoHandlerRuns) {
  controller_.SetActionReplyFor("lu_action", HttpTestReply::Hold());
  Send(1, "device 1");
  Send(2, "device 1");
  ASSERT_TRUE(RunUntil([&] { return controller_.HeldCount() == 1; }));
  Globals::DoQuit = true;
  controller_.ReleaseHeld();
  EXPECT_FALSE(RunUntil([&] { return !replies_.empty() || ActionsSeen() > 1; }, 300ms));
  Globals::DoQuit = false;
}

}  // namespace
}  // namespace gatewaylink_test
