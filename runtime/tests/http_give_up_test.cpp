// A client that gives up (a program that is ending) is kept waiting by no
// server: its waits end at once, and it starts nothing more.
#include <gtest/gtest.h>

#include <string>

#include "runtime/event_loop.h"
#include "runtime/http_client.h"
#include "runtime/tests/pump_until.h"
#include "runtime/timer.h"
#include "tests/support/http_test_server.h"

namespace rt {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpTestReply;
using testsupport::HttpTestRequest;
using testsupport::HttpTestServer;

class GivingUpClient : public HttpClient {
 public:
  bool giving_up = false;
  int events = 0;

 protected:
  bool GiveUp() const override { return giving_up; }
  void Event_PageReceived(const std::string&, int, const HttpHeaders&, const std::string&) override { ++events; }
  void Event_Error(int) override { ++events; }
};

TEST(HttpGiveUpTest, AWaitingSendSyncEndsAtOnceWhenItsClientGivesUp) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Hold(); });
  GivingUpClient client;
  client.YieldToEventLoop = true;
  // Once the request is held at the server, something handled inside the
  // wait (here a timer) tells the client to give up.
  Timer ender;
  ender.SetAction([&] {
    if (server.HeldCount() == 0) return;
    ender.SetMode(Timer::Mode::Off);
    client.giving_up = true;
  });
  ender.SetPeriod(10);
  ender.SetMode(Timer::Mode::Multiple);

  const auto start = Clock::now();
  EXPECT_EQ(client.SendSync(server.Url("/held"), 30), "");
  EXPECT_LT(Clock::now() - start, 2s) << "the 30 s wait was not cut short";
  EXPECT_EQ(client.ErrorCode(), HttpClient::kGivenUp);
  EXPECT_FALSE(client.IsBusy());
  // The request was dropped, so the server sees the connection closed.
  EXPECT_TRUE(PumpUntil([&] { return server.ConnectionsClosedByClient() == 1; }));
}

TEST(HttpGiveUpTest, AClientThatGaveUpStartsNothingAndDeliversNothing) {
  HttpTestServer server(
      [](const HttpTestRequest&) { return HttpTestReply::HoldThenAnswer(HttpTestReply::Text(200, "answer")); });
  GivingUpClient client;
  client.Get(server.Url("/first"));
  ASSERT_TRUE(PumpUntil([&] { return server.HeldCount() == 1; }));
  // The reply of a request already out is taken and dropped, not delivered.
  client.giving_up = true;
  server.ReleaseHeld();
  ASSERT_TRUE(PumpUntil([&] { return !client.IsBusy(); }));
  EXPECT_EQ(client.events, 0);

  client.Get(server.Url("/second"));
  EXPECT_EQ(client.ErrorCode(), HttpClient::kGivenUp);
  EXPECT_FALSE(client.IsBusy());
  for (const bool yield : {true, false}) {
    client.YieldToEventLoop = yield;
    EXPECT_EQ(client.SendSync(server.Url("/third"), 30), "");
    EXPECT_EQ(client.ErrorCode(), HttpClient::kGivenUp);
  }
  DoEvents(100);
  EXPECT_EQ(client.events, 0);
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace rt
