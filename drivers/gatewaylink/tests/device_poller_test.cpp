// The long poll in the test process: reply handling, the watchdog on the
// loop's clock, and the login answer of the poll and command sockets.
#include "drivers/gatewaylink/device_poller.h"

#include <gtest/gtest.h>

#include <optional>

#include "drivers/gatewaylink/controller_queue.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/log_text.h"
#include "drivers/gatewaylink/tests/controller_fixture.h"
#include "drivers/gatewaylink/tests/driver_fixture.h"
#include "tests/support/streaming_http_server.h"

namespace gatewaylink_test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using NextStep = cDevicePoller::NextStep;

// Feeds replies straight into ProcessReply, with no socket or loop involved. Each test looks at
// the returned step, the lines logged and the two cursors, where "0" makes the next request ask
// for everything.
class PollReplyTest : public DriverTest {
 protected:
  cDevicePoller poller_;
};

TEST_F(PollReplyTest, AnErrorStatusIsLoggedAndAsksForEverythingNext) {
  // Cursors other than "0" are set beforehand so that the reset can be seen.
  poller_.LastDataVersion = "41";
  poller_.LastLoadTime = "7";
  NextStep next{};
  const auto packets = Capture([&] { next = poller_.ProcessReply(500, "Internal error"); });
  EXPECT_EQ(next, NextStep::BackOffThenPoll);
  EXPECT_EQ(Summaries(packets), Lines{"log(4): vera returns error code: 500: Internal error"});
  EXPECT_EQ(poller_.LastDataVersion, "0");
  EXPECT_EQ(poller_.LastLoadTime, "0");
}

TEST_F(PollReplyTest, ABodyThatIsNotJsonWaitsForTheWatchdog) {
  // Markup, an empty body and JSON cut off in the middle all fail to parse. The cursors survive
  // this, unlike after an error status, and the poller waits instead of asking again by itself.
  const std::string bodies[] = {"<html>busy</html>", "", "{\"devices\": ["};
  for (const auto& body : bodies) {
    poller_.LastDataVersion = "41";
    NextStep next{};
    const auto packets = Capture([&] { next = poller_.ProcessReply(200, body); });
    EXPECT_EQ(next, NextStep::WaitForWatchdog) << body;
    EXPECT_EQ(Summaries(packets), (Lines{"log(4): exception while parsing JSON data", "log(2): " + body})) << body;
    EXPECT_EQ(poller_.LastDataVersion, "41") << body;
  }
}

TEST_F(PollReplyTest, JsonThatIsNotAnObjectIsAnEmptyReplyAndPollsAgainSoon) {
  // These bodies parse, so they take another path than broken JSON: the cursors go back to "0" and
  // the next poll follows after the short pause. A filled array is treated just like null.
  const std::string bodies[] = {"null", "[1, 2, 3]", "[]", "42", "\"text\"", "true"};
  for (const auto& body : bodies) {
    poller_.LastDataVersion = "41";
    poller_.LastLoadTime = "7";
    NextStep next{};
    const auto packets = Capture([&] { next = poller_.ProcessReply(200, body); });
    EXPECT_EQ(next, NextStep::PauseThenPoll) << body;
    EXPECT_EQ(Summaries(packets), Lines{"log(4): a nil JSON item was passed to ReceivedPollingJSON"}) << body;
    EXPECT_EQ(poller_.LastDataVersion, "0") << body;
    EXPECT_EQ(poller_.LastLoadTime, "0") << body;
  }
}

TEST_F(PollReplyTest, AGoodReplyGivesTheNextRequestItsCursors) {
  NextStep next{};
  const auto packets =
      Capture([&] { next = poller_.ProcessReply(200, R"({"dataversion": 123, "loadtime": "1449700000"})"); });
  EXPECT_EQ(next, NextStep::PauseThenPoll);
  // Both cursors are kept as text, whether the controller sent a number or a string.
  EXPECT_EQ(poller_.LastDataVersion, "123");
  EXPECT_EQ(poller_.LastLoadTime, "1449700000");
  EXPECT_TRUE(packets.empty()) << Summary(packets.front());

  // A data version that is not a plain number is replaced by "0". The reply has no loadtime, so
  // that cursor also drops to "0" instead of keeping 1449700000 from the reply before.
  poller_.ProcessReply(200, R"({"dataversion": "9 OR 1=1"})");
  EXPECT_EQ(poller_.LastDataVersion, "0");
  EXPECT_EQ(poller_.LastLoadTime, "0");
}

TEST_F(PollReplyTest, ALoggedBodyIsClippedAndNeverShowsPinCodes) {
  const std::string longBody(5000, 'x');
  const auto clipped = Logs(Capture([&] { poller_.ProcessReply(503, longBody); }));
  ASSERT_EQ(clipped.size(), 1u);
  // The 5000 characters shrink to a line of under 400, which still states the full size of the
  // body.
  EXPECT_LT(clipped[0].text.size(), 400u);
  EXPECT_NE(clipped[0].text.find("(5000 bytes)"), std::string::npos) << clipped[0].text;

  // The closing brackets are missing, so parsing fails and the raw body is logged. The PIN codes
  // therefore have to be removed from text that cannot be read as JSON.
  const std::string cut = R"({"devices": [{"id": 25, "pincodes": "<VERSION=3>\t1,1,0,8642,Anna,3"})";
  const auto logs = Logs(Capture([&] { poller_.ProcessReply(200, cut); }));
  EXPECT_EQ(AllBytes(logs).find("8642"), std::string::npos);
  // What precedes the pincodes field must survive; rfind with position 0 tests for a prefix.
  EXPECT_EQ(vera::BodyForLog(cut).rfind(R"({"devices": [{"id": 25, ")", 0), 0u);
}

// A long-poll loop against a fake controller, with the loop's clock in the
// test's hand for the watchdog.
class LongPollTest : public ControllerTest {
 protected:
  void TearDown() override {
    controller_.Stop();
    DriverTest::TearDown();
  }

  // Runs the driver's loop until the controller has seen `count` long polls.
  ::testing::AssertionResult RunUntilPolls(size_t count, std::chrono::milliseconds timeout = 5s) {
    const testsupport::Deadline deadline(timeout);
    // The count is the total since the controller started, not the number of polls still to come.
    // The loop runs in short slices so that the deadline is looked at between them.
    while (controller_.PollRequests().size() < count) {
      if (deadline.Passed()) {
        return ::testing::AssertionFailure() << "the controller saw " << controller_.PollRequests().size()
                                             << " long polls, not " << count;
      }
      rt::DoEvents(10);
    }
    return ::testing::AssertionSuccess();
  }

  // The index starts at zero, so the second poll is PollUrl(1). at() throws if that poll has not
  // arrived, hence the calls to RunUntilPolls beforehand.
  std::string PollUrl(size_t index) { return controller_.PollRequests().at(index).target; }

  static bool Logged(const Packets& packets, const std::string& text) {
    const auto logs = Logs(packets);
    // Only lines of level 4 with exactly this text count.
    return std::any_of(logs.begin(), logs.end(), [&](const HostPacket& p) { return p.text == text && p.level == 4; });
  }
  // Whether the line has reached the host at any time in this test.
  bool LoggedSoFar(const std::string& text) {
    // The empty capture comes first so that lines still on their way are included when the stream
    // is read.
    Capture([] {});
    return Logged(stream_.Packets(), text);
  }
};

TEST_F(LongPollTest, AHungRequestIsDroppedAfterNinetySecondsForAFullOne) {
  controller_.QueuePollJson(R"({"dataversion": 5, "loadtime": 77})");
  Globals::gVera->StartPollingTimers();
  // The first poll is answered with the queued reply. The second carries its cursors 77 and 5 and
  // is then left hanging, which is the request the watchdog has to end.
  ASSERT_TRUE(RunUntilPolls(2));
  EXPECT_NE(PollUrl(1).find("loadtime=77&dataversion=5&timeout=60"), std::string::npos) << PollUrl(1);

  // One millisecond short of ninety seconds nothing may happen; the next step of 1 ms reaches the
  // limit exactly.
  clock_.Advance(89999ms);
  EXPECT_FALSE(Logged(Capture([] { rt::DoEvents(20); }), "Timeout in polling for Vera."));

  clock_.Advance(1ms);
  ASSERT_TRUE(RunUntilPolls(3, 10s));
  EXPECT_TRUE(LoggedSoFar("Timeout in polling for Vera."));
  // Dropping the request also drops the cursors, so the third poll starts from 0 and 0 again.
  EXPECT_NE(PollUrl(2).find("loadtime=0&dataversion=0&timeout=60"), std::string::npos) << PollUrl(2);
  const auto restart = controller_.PollRequests()[2].arrived - controller_.PollRequests()[1].arrived;
  EXPECT_GE(restart, 1900ms) << "the restart pause is two seconds";
}

TEST_F(LongPollTest, JsonThatIsNotAnObjectIsAskedForAgainSoonInFull) {
  controller_.QueuePollJson(R"({"dataversion": 5, "loadtime": 77})");
  // This second reply is what resets the cursors that the first one had set to 77 and 5.
  controller_.QueuePollJson("null");
  Globals::gVera->StartPollingTimers();
  // The loop's clock stands still: only the short pause can lead on.
  ASSERT_TRUE(RunUntilPolls(3));
  EXPECT_TRUE(LoggedSoFar("a nil JSON item was passed to ReceivedPollingJSON"));
  EXPECT_FALSE(LoggedSoFar("exception while parsing JSON data"));
  EXPECT_NE(PollUrl(2).find("loadtime=0&dataversion=0&timeout=60"), std::string::npos) << PollUrl(2);
  const auto pause = controller_.PollRequests()[2].arrived - controller_.PollRequests()[1].arrived;
  // The bound lies 50 ms under the real pause, which leaves some room in the measured arrival
  // times.
  EXPECT_GE(pause, 200ms) << "the pause after a reply is 250 ms";
}

TEST_F(LongPollTest, AReplyThatNeverEndsIsDroppedAndThePollGoesOn) {
  testsupport::StreamingHttpServer endless;
  ASSERT_TRUE(endless.IsListening());
  Globals::gVera->VeraPort = endless.Port();
  Globals::gVera->StartPollingTimers();
  const testsupport::Deadline deadline(30s);
  while (endless.Requests() < 2 && !deadline.Passed()) rt::DoEvents(10);
  // A second request is the proof that the first one was given up, since its reply has no end.
  ASSERT_GE(endless.Requests(), 2u) << "the poll did not come back after the first endless reply";
  // The limit is 32 MiB: 32 * 1024 * 1024 = 33554432 bytes.
  const std::string tooLarge = "the controller's reply was larger than 33554432 bytes and was dropped";
  EXPECT_TRUE(LoggedSoFar(tooLarge));
  EXPECT_TRUE(LoggedSoFar("error connecting to vera: 63"));

  // A command request to it ends the same way.
  std::optional<std::string> reply;
  const Packets packets = Capture([&] {
    vera::SendForCommand({"/data_request?id=lu_action", "device 1"}, [&](const std::string& body) { reply = body; });
    const testsupport::Deadline commandDeadline(30s);
    while (!reply && !commandDeadline.Passed()) rt::DoEvents(10);
  });
  // The optional tells a callback that never ran from one that ran with an empty body. A dropped
  // reply must still call back, with "".
  EXPECT_EQ(reply, std::optional<std::string>(""));
  EXPECT_TRUE(Logged(packets, tooLarge));
}

TEST_F(LongPollTest, EveryRequestStartsTheWatchdogAfresh) {
  Globals::gVera->StartPollingTimers();
  ASSERT_TRUE(RunUntilPolls(1));
  // These sixty seconds belong to the first request. Had the watchdog kept running from there, it
  // would fire only thirty seconds into the second one.
  clock_.Advance(60s);
  controller_.ReleaseHeld();  // the controller drops the request: back off, ask again
  ASSERT_TRUE(RunUntilPolls(2));

  clock_.Advance(60s);  // 120 s after the first request, 60 s after this one
  EXPECT_FALSE(Logged(Capture([] { rt::DoEvents(20); }), "Timeout in polling for Vera."));
  clock_.Advance(30s);
  // 60 s and 30 s make ninety since the second request, so now the watchdog does fire and a third
  // poll follows.
  ASSERT_TRUE(RunUntilPolls(3, 10s));
  EXPECT_TRUE(LoggedSoFar("Timeout in polling for Vera."));
}

TEST_F(LongPollTest, TheCommandSocketAnswersTheLoginWithTheSameCredentials) {
  // The password contains a colon itself, so the login succeeds only if the credentials are split
  // at the first one.
  MakeController(testsupport::Base64Encode("admin:se:cret"));
  // Has to follow MakeController, which puts a new controller object in place.
  PointAtController();
  controller_.RequireDigestLogin("admin", "se:cret");
  controller_.QueuePollJson(R"({"model": "Lite"})");

  std::string reply;
  const auto packets = Capture([&] {
    Globals::gVera->StartPollingTimers();
    cGetter getter;
    reply = getter.SendSync("http://127.0.0.1:" + std::to_string(controller_.Port()) +
                                "/data_request?id=lu_action&DeviceNum=3&action=Poll",
                            30);
    // A failing ASSERT inside a lambda leaves only the lambda, so the checks after the capture
    // would still run.
    ASSERT_TRUE(RunUntilPolls(2));
  });
  EXPECT_NE(reply.find("JobID"), std::string::npos) << reply;
  EXPECT_EQ(controller_.ActionRequests().size(), 1u);
  for (const auto& line : Logs(packets)) {
    // Rules out the complaint about a missing password as well as the password itself.
    EXPECT_EQ(line.text.find("Password"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("se:cret"), std::string::npos) << line.text;
  }
}

TEST_F(LongPollTest, WithoutCredentialsALoginDemandIsLoggedAndRetried) {
  controller_.RequireBasicLogin("admin", "secret");
  Globals::gVera->StartPollingTimers();
  const testsupport::Deadline deadline(5s);
  size_t refusals = 0;
  while (refusals < 2 && !deadline.Passed()) {
    rt::DoEvents(10);
    stream_.Pump();
    // Packets() returns everything received so far, so the count starts over in each round;
    // otherwise one refusal would be counted again and again.
    refusals = 0;
    for (const auto& packet : stream_.Packets()) {
      if (packet.IsLog() && packet.text.rfind("vera returns error code: 401", 0) == 0) ++refusals;
    }
  }
  EXPECT_EQ(refusals, 2u);
  EXPECT_TRUE(LoggedSoFar("Vera requests Password but none was set in the Preferences"));
  // Requests refused at the login are not listed as polls, so the list stays empty however often
  // the driver asks.
  EXPECT_TRUE(controller_.PollRequests().empty());
}

}  // namespace
}  // namespace gatewaylink_test
