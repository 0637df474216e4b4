// The queue of the host commands' controller requests, in the test process
// against a fake controller: how many go out at once, the order within a
// lane, and what a reply runs.
#include "drivers/gatewaylink/controller_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/event_loop.h"

#include "drivers/gatewaylink/tests/controller_fixture.h"

namespace gatewaylink_test {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpTestReply;
using ControllerRequestForTest = vera::ControllerRequest;

std::string Request(int n) { return "/data_request?id=lu_action&DeviceNum=" + std::to_string(n) + "&n=" + std::to_string(n); }

class ControllerQueueTest : public ControllerTest {
 protected:
  vera::ControllerQueue& Queue() { return *Globals::gVera->Requests; }

  // Sends request `n` in `lane`; its reply is noted in replies_.
  void Send(int n, const std::string& lane) {
    Queue().Send({Request(n), lane}, [this, n](const std::string& reply) { replies_.push_back({n, reply}); });
  }

  size_t ActionsSeen() const { return controller_.ActionRequests().size(); }

  // Where reply `n` stands among the replies; -1 when it has not come.
  long PlaceOf(int n) const {
    for (size_t i = 0; i < replies_.size(); ++i) {
      if (replies_[i].n == n) return static_cast<long>(i);
    }
    return -1;
  }

  // Every request out at the controller is held there, and none may go out
  // beside them: later requests wait for room.
  void FillEveryPlaceOut() {
    controller_.SetActionReplyFor("lu_action", HttpTestReply::HoldThenAnswer(HttpTestReply::Json(200, R"({"JobID": "1"})")));
    for (size_t n = 1; n <= vera::ControllerQueue::kMostRequestsOut; ++n) Send(static_cast<int>(n), "other " + std::to_string(n));
    ASSERT_TRUE(RunUntil([&] { return controller_.HeldCount() == vera::ControllerQueue::kMostRequestsOut; }));
  }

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

// A lane whose request waits for room holds back its later ones, even one
// with nothing to send (an "OFF" to a thermostat's set point): that one is
// answered, and acknowledged, only after the request before it.
struct HeldLaneRow {
  const char* name;
  bool laterSends;     // the later request has something to send
  bool laterSameLane;  // it belongs to the waiting request's lane
  bool laterFirst;     // its reply comes before the waiting request's
};

void PrintTo(const HeldLaneRow& row, std::ostream* out) { *out << row.name; }

class HeldLaneTest : public ControllerQueueTest, public ::testing::WithParamInterface<HeldLaneRow> {};

TEST_P(HeldLaneTest, ALaneWaitingForRoomHoldsBackItsLaterRequests) {
  const HeldLaneRow& row = GetParam();
  constexpr int kWaiting = 100;
  constexpr int kLater = 101;
  FillEveryPlaceOut();
  Send(kWaiting, "device 6");
  const std::string lane = row.laterSameLane ? "device 6" : "device 7";
  Queue().Send({row.laterSends ? Request(kLater) : "", lane},
               [this](const std::string& reply) { replies_.push_back({kLater, reply}); });
  rt::DoEvents(20);
  EXPECT_EQ(PlaceOf(kLater) != -1, row.laterFirst && !row.laterSends) << "before any room was made";

  // The controller answers from now on, what it holds and what follows.
  ASSERT_TRUE(RunUntil([&] {
    if (controller_.HeldCount() > 0) controller_.ReleaseHeld();
    return PlaceOf(kWaiting) != -1 && PlaceOf(kLater) != -1;
  })) << "the requests never had their replies";
  EXPECT_EQ(PlaceOf(kLater) < PlaceOf(kWaiting), row.laterFirst);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldLaneTest,
                         ::testing::Values(HeldLaneRow{"NothingToSendInTheSameLane", false, true, false},
                                           HeldLaneRow{"ARequestInTheSameLane", true, true, false},
                                           HeldLaneRow{"NothingToSendInAnotherLane", false, false, true}),
                         [](const ::testing::TestParamInfo<HeldLaneRow>& info) { return std::string(info.param.name); });

// The bounds of waiting requests: a lane that is full refuses only its own
// next request; the totals refuse every lane. Nothing is sent here (no
// controller object has an address), so every request waits.
struct BoundRow {
  const char* name;
  size_t hostTextBytes;  // what each request keeps besides
  size_t lanesFilled;    // lanes filled to their bound, one after the other
  bool otherLaneHasRoom;  // a lane not used yet can still take one
};

void PrintTo(const BoundRow& row, std::ostream* out) { *out << row.name; }

class QueueBoundTest : public ControllerQueueTest, public ::testing::WithParamInterface<BoundRow> {};

TEST_P(QueueBoundTest, AFullLaneRefusesOnlyItselfAndTheTotalsRefuseEveryLane) {
  using Q = vera::ControllerQueue;
  const BoundRow& row = GetParam();
  // One held request per lane keeps every lane busy, so the rest wait.
  controller_.SetActionReplyFor("lu_action", HttpTestReply::Hold());
  const auto laneName = [](size_t lane) { return "device " + std::to_string(lane); };
  const auto sendTo = [&](size_t lane) {
    ControllerRequestForTest request{Request(static_cast<int>(lane)), laneName(lane)};
    request.hostTextBytes = row.hostTextBytes;
    Queue().Send(request, [](const std::string&) {});
  };
  for (size_t lane = 1; lane <= row.lanesFilled && lane <= Q::kMostRequestsOut; ++lane) sendTo(lane);
  size_t taken = std::min(row.lanesFilled, Q::kMostRequestsOut);
  for (size_t lane = 1; lane <= row.lanesFilled; ++lane) {
    size_t inLane = lane <= Q::kMostRequestsOut ? 1 : 0;
    while (Queue().HasRoomFor(laneName(lane), row.hostTextBytes)) {
      sendTo(lane);
      ++inLane;
      ++taken;
      ASSERT_LE(inLane, Q::kMostWaitingPerLane + 1) << laneName(lane) << " took more than its bound";
    }
    EXPECT_THROW(sendTo(lane), std::length_error) << laneName(lane);
  }
  EXPECT_LE(Queue().WaitingCount(), Q::kMostRequestsWaiting);
  EXPECT_LE(Queue().WaitingBytes(), Q::kMostBytesWaiting);
  EXPECT_EQ(Queue().WaitingCount() + Queue().OutCount(), taken);
  EXPECT_EQ(Queue().HasRoomFor("device 999", row.hostTextBytes), row.otherLaneHasRoom);
  // The lanes filled first still refuse, whatever the others did.
  EXPECT_FALSE(Queue().HasRoomFor("device 1", row.hostTextBytes));
}

constexpr size_t kLargeName = 200 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Rows, QueueBoundTest,
    ::testing::Values(BoundRow{"ALaneFullOfActions", 0, 1, true},
                      BoundRow{"ALaneFullOfLongRenames", kLargeName, 1, true},
                      BoundRow{"EveryPlaceWaitingTaken", 0, vera::ControllerQueue::kMostRequestsWaiting /
                                                               vera::ControllerQueue::kMostWaitingPerLane + 1,
                               false},
                      BoundRow{"EveryByteWaitingTaken", kLargeName,
                               vera::ControllerQueue::kMostBytesWaiting / vera::ControllerQueue::kMostBytesWaitingPerLane + 1,
                               false}),
    [](const ::testing::TestParamInfo<BoundRow>& info) { return std::string(info.param.name); });

// A reply handler that throws: its error reaches the event loop's handler
// of unhandled errors (or the caller), and the queue goes on: the lane's
// next request goes out and has its reply.
struct ThrowingRow {
  const char* name;
  bool throwerSends;     // the throwing request has something to send
  bool throwerWaits;     // it waits behind an earlier request of its lane
};

void PrintTo(const ThrowingRow& row, std::ostream* out) { *out << row.name; }

class ThrowingHandlerTest : public ControllerQueueTest, public ::testing::WithParamInterface<ThrowingRow> {
 protected:
  void SetUp() override {
    ControllerQueueTest::SetUp();
    rt::EventLoop::Instance().SetUnhandledErrorHandler([this](const std::exception& error) {
      errors_.push_back(error.what());
      return true;
    });
  }
  void TearDown() override {
    rt::EventLoop::Instance().SetUnhandledErrorHandler(nullptr);
    ControllerQueueTest::TearDown();
  }
  std::vector<std::string> errors_;
};

TEST_P(ThrowingHandlerTest, TheQueueGoesOnAndTheErrorIsReported) {
  const ThrowingRow& row = GetParam();
  HttpTestReply slow = HttpTestReply::Json(200, R"({"JobID": "1"})");
  slow.delay = std::chrono::milliseconds(30);
  controller_.SetActionReply(slow);
  if (row.throwerWaits) Send(1, "device 4");
  const auto throwing = [this](const std::string&) {
    replies_.push_back({2, ""});
    throw std::runtime_error("handler failed");
  };
  std::vector<std::string> thrownToCaller;
  rt::EventLoop::Instance().Guard([&] {
    try {
      Queue().Send({row.throwerSends ? Request(2) : "", "device 4"}, throwing);
    } catch (const std::runtime_error& error) {
      thrownToCaller.push_back(error.what());
    }
  });
  Send(3, "device 4");
  ASSERT_TRUE(RunUntil([&] { return PlaceOf(3) != -1; })) << "the request behind the throwing one never went out";
  EXPECT_EQ(PlaceOf(2), PlaceOf(3) - 1);
  std::vector<std::string> all = errors_;
  all.insert(all.end(), thrownToCaller.begin(), thrownToCaller.end());
  EXPECT_EQ(all, std::vector<std::string>{"handler failed"});
  EXPECT_EQ(thrownToCaller.size(), row.throwerSends || row.throwerWaits ? 0u : 1u);
  EXPECT_EQ(Queue().OutCount(), 0u);
  EXPECT_EQ(Queue().WaitingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ThrowingHandlerTest,
                         ::testing::Values(ThrowingRow{"ARepliedRequest", true, false},
                                           ThrowingRow{"ARepliedRequestThatWaited", true, true},
                                           ThrowingRow{"NothingToSendBehindARequest", false, true},
                                           ThrowingRow{"NothingToSendAtOnce", false, false}),
                         [](const ::testing::TestParamInfo<ThrowingRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gatewaylink_test
