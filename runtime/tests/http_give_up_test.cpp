// A client that gives up (a program that is ending) is kept waiting by no
// server: its waits end at once, and it starts nothing more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "runtime/event_loop.h"
#include "runtime/http_client.h"
#include "runtime/tests/pump_until.h"
#include "runtime/unique_fd.h"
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

// A SendSync keeps the event loop still, so what tells it to end comes
// through its watch: here the server, once it holds the request, writes to
// the watched descriptor, and what the watch reads there ends the wait.
TEST(HttpGiveUpTest, AWaitingSendSyncEndsAtOnceWhenItsWatchSaysSo) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd readEnd(ends[0]);
  const UniqueFd writeEnd(ends[1]);
  HttpTestServer server([&](const HttpTestRequest&) {
    EXPECT_EQ(::write(writeEnd.get(), "q", 1), 1);
    return HttpTestReply::Hold();
  });
  GivingUpClient client;
  bool told = false;
  client.StandStillWatch.fd = readEnd.get();
  client.StandStillWatch.onReady = [&] {
    char byte = 0;
    told = ::read(readEnd.get(), &byte, 1) == 1;
  };
  client.StandStillWatch.giveUp = [&] { return told; };

  const auto start = Clock::now();
  EXPECT_EQ(client.SendSync(server.Url("/held"), 30), "");
  EXPECT_LT(Clock::now() - start, 2s) << "the 30 s wait was not cut short";
  EXPECT_TRUE(told);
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
  EXPECT_EQ(client.SendSync(server.Url("/third"), 30), "");
  EXPECT_EQ(client.ErrorCode(), HttpClient::kGivenUp);
  DoEvents(100);
  EXPECT_EQ(client.events, 0);
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace rt
