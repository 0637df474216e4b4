/*
 * Exercises HueGetter, the driver's HTTP client object, against local test servers. A test sets
 * the options, calls Perform, and then checks the returned code, the status and the collected
 * output, as well as what the server received. Each object makes one request here, yet connections
 * are kept between objects, which several tests measure by counting the connections accepted. The
 * remaining tests cover redirects, refused URLs and ports, and replies that are too large.
 */
#include "drivers/lampbridge/hue_getter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/support/fake_bridge.h"
#include "tests/support/loopback.h"
#include "tests/support/streaming_http_server.h"

namespace {

using testsupport::HttpReply;
using testsupport::HttpRequest;

// A server that answers by path.
class HueGetterTest : public ::testing::Test {
 protected:
  // The URL carries no port, because the port is passed separately through OptionPort.
  std::string Url(const std::string& path) const { return "http://127.0.0.1" + path; }

  // Perform comes last because it runs the request with the options set so far. A test that wants
  // a PUT must therefore set OptionPut and data before calling this.
  int Get(HueGetter& request, const std::string& url, int port) {
    request.OptionURL(url);
    request.OptionTimeOut(10);
    request.OptionPort(port);
    return request.Perform();
  }

  testsupport::HttpTestServer server_{[this](const HttpRequest& request) {
    if (request.target == "/old") {
      HttpReply moved = HttpReply::Text(302, "moved");
      // The target is on this same server, so a client that followed the redirect would show up as
      // a second request.
      moved.headers.emplace_back("Location", "http://127.0.0.1:" + std::to_string(server_.Port()) + "/new");
      return moved;
    }
    // One byte past the limit is the smallest reply that must be refused.
    if (request.target == "/big") return HttpReply::Json(200, std::string(HueGetter::kLargestReply + 1, 'x'));
    return HttpReply::Json(200, "reply to " + request.method + " " + request.target);
  }};
};

TEST_F(HueGetterTest, GetCollectsTheReplyAndItsStatus) {
  HueGetter request;
  // Zero is libcurl's CURLE_OK. It speaks of the transfer alone, so the HTTP status is checked
  // separately.
  EXPECT_EQ(Get(request, Url("/api/u/lights/1"), server_.Port()), 0);
  EXPECT_EQ(request.output, "reply to GET /api/u/lights/1");
  EXPECT_EQ(request.ResponseCode(), 200);
}

TEST_F(HueGetterTest, PutSendsTheDataAsItsBody) {
  HueGetter request;
  request.OptionPut(true);
  request.data = R"({"on":true,"bri":127})";
  EXPECT_EQ(Get(request, Url("/api/u/lights/3/state"), server_.Port()), 0);
  const auto put = server_.WaitForRequest([](const HttpRequest& r) { return r.method == "PUT"; });
  ASSERT_TRUE(put);
  EXPECT_EQ(put->target, "/api/u/lights/3/state");
  EXPECT_EQ(put->body, R"({"on":true,"bri":127})");
  // The body {"on":true,"bri":127} is 21 bytes long.
  EXPECT_EQ(put->Header("Content-Length"), "21");
  // Perform uses up the data, so a caller that wants to send the same body again has to set it
  // again.
  EXPECT_TRUE(request.data.empty());
}

TEST_F(HueGetterTest, ALargePutGoesOutWithoutWaitingForAGoAhead) {
  // libcurl asks a server for a go-ahead (Expect: 100-continue) before a
  // large body and waits up to a second for it; the bridge never gives one.
  const std::string body(1024 * 1024 + 1, 'x');
  HueGetter request;
  request.OptionPut(true);
  request.data = body;
  EXPECT_EQ(Get(request, Url("/api/u/lights/3/state"), server_.Port()), 0);
  const auto put = server_.WaitForRequest([](const HttpRequest& r) { return r.method == "PUT"; });
  ASSERT_TRUE(put);
  EXPECT_EQ(put->Header("Expect"), "");
  EXPECT_EQ(put->body.size(), body.size());
}

TEST_F(HueGetterTest, ConsecutiveRequestsShareOneConnection) {
  // One object per request, but not one connection: the bridge is asked
  // every 750 ms, and a new connection each time costs both ends.
  for (const bool put : {false, true, false}) {
    // The object is destroyed at the end of each round, so the shared connection has to outlive
    // it. Putting a PUT between two GETs shows that a change of method neither needs a new
    // connection nor spoils the next request.
    HueGetter request;
    request.OptionPut(put);
    request.data = put ? R"({"on":false})" : "";
    EXPECT_EQ(Get(request, Url("/api/u/lights/1"), server_.Port()), 0);
    EXPECT_EQ(request.ResponseCode(), 200);
  }
  EXPECT_EQ(server_.Requests().size(), 3u);
  EXPECT_EQ(server_.ConnectionsAccepted(), 1u);
}

TEST(HueGetterKeptConnection, APutTheBridgeDroppedOnAKeptConnectionIsSentAgainWhole) {
  // The bridge closes the kept connection as the PUT arrives; libcurl sends
  // the request again on a new connection, body and all.
  std::atomic<int> puts{0};
  testsupport::HttpTestServer server([&puts](const HttpRequest& request) {
    // The first PUT sees 0 and is dropped; the repeated one sees 1 and is answered. The counter is
    // atomic because the handler runs while the test's own thread is blocked in Perform.
    if (request.method == "PUT" && puts++ == 0) return HttpReply::Close();
    return HttpReply::Json(200, R"([{"success":{}}])");
  });
  const std::string url = "http://127.0.0.1/api/u/lights/2/state";
  // This GET leaves the kept connection behind. It is needed because libcurl repeats a request
  // dropped without an answer only if the connection had been used before.
  HueGetter first;
  first.OptionURL(url);
  first.OptionPort(server.Port());
  ASSERT_EQ(first.Perform(), 0);

  HueGetter put;
  put.OptionURL(url);
  put.OptionTimeOut(10);
  put.OptionPort(server.Port());
  put.OptionPut(true);
  put.data = R"({"on":true,"bri":127})";
  EXPECT_EQ(put.Perform(), 0);
  EXPECT_EQ(put.ResponseCode(), 200);
  EXPECT_EQ(put.output, R"([{"success":{}}])");
  const auto requests = server.Requests();
  // The three are the GET, the dropped PUT and its repeat, so the loop starts at 1 to skip the
  // GET. The first connection carried two of them and the second the repeat.
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(requests[i].body, R"({"on":true,"bri":127})");
  }
  EXPECT_EQ(server.ConnectionsAccepted(), 2u);
}

TEST_F(HueGetterTest, RedirectIsNotFollowed) {
  HueGetter request;
  EXPECT_EQ(Get(request, Url("/old"), server_.Port()), 0);
  EXPECT_EQ(request.ResponseCode(), 302);
  // The output is the body of the 302 reply itself, which the server would not have sent for /new.
  EXPECT_EQ(request.output, "moved");
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/old");
}

TEST_F(HueGetterTest, FailuresGiveTheClientsErrorCode) {
  struct Case {
    const char* name;
    std::string url;
    int port;
    int code;
  };
  // Bad ports must be rejected as given: cut to 16 bits, 70000 would become 4464 and -1 would
  // become 65535, both valid ports. The https row uses the live server's port, so its failure
  // comes from the scheme and not from a closed port.
  const Case cases[] = {
      {"file URL", "file:///etc/hostname", 0, CURLE_UNSUPPORTED_PROTOCOL},
      {"https URL", "https://127.0.0.1/api", server_.Port(), CURLE_UNSUPPORTED_PROTOCOL},
      {"refused connection", Url("/api"), testsupport::UnusedLoopbackPort(), CURLE_COULDNT_CONNECT},
      {"negative port", Url("/api"), -1, CURLE_BAD_FUNCTION_ARGUMENT},
      {"port beyond 65535", Url("/api"), 70000, CURLE_BAD_FUNCTION_ARGUMENT},
      {"reply beyond the largest kept", Url("/big"), server_.Port(), rt::kHttpReplyTooLarge},
  };
  for (const auto& c : cases) {
    HueGetter request;
    EXPECT_EQ(Get(request, c.url, c.port), c.code) << c.name;
    // The object keeps the code that Perform returned, so callers may read it later.
    EXPECT_EQ(request.Lasterror(), c.code) << c.name;
  }
  for (const auto& request : server_.Requests())
    EXPECT_EQ(request.target, "/big") << "only the big reply was asked for";
}

TEST_F(HueGetterTest, AReplyThatNeverEndsFailsAndTheNextRequestWorks) {
  testsupport::StreamingHttpServer endless;
  ASSERT_TRUE(endless.IsListening());
  HueGetter streamed;
  // The expected code is the one for size, which shows that the transfer is cut off at the limit
  // and does not run on until the time-out.
  EXPECT_EQ(Get(streamed, Url("/api"), endless.Port()), rt::kHttpReplyTooLarge);
  // The part received before the cut is discarded, so a caller cannot take it for a complete
  // reply.
  EXPECT_TRUE(streamed.output.empty());
  EXPECT_EQ(endless.Requests(), 1u);

  // The failed object is still alive here, so its broken transfer must not affect a new request to
  // another server.
  HueGetter next;
  EXPECT_EQ(Get(next, Url("/api/u/lights/1"), server_.Port()), 0);
  EXPECT_EQ(next.output, "reply to GET /api/u/lights/1");
}

}  // namespace
