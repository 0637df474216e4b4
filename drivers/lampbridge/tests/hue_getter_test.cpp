#include "drivers/lampbridge/hue_getter.h"

#include <gtest/gtest.h>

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
  std::string Url(const std::string& path) const { return "http://127.0.0.1" + path; }

  int Get(HueGetter& request, const std::string& url, int port) {
    request.OptionURL(url);
    request.OptionTimeOut(10);
    request.OptionPort(port);
    return request.Perform();
  }

  testsupport::HttpTestServer server_{[this](const HttpRequest& request) {
    if (request.target == "/old") {
      HttpReply moved = HttpReply::Text(302, "moved");
      moved.headers.emplace_back("Location", "http://127.0.0.1:" + std::to_string(server_.Port()) + "/new");
      return moved;
    }
    if (request.target == "/big") return HttpReply::Json(200, std::string(HueGetter::kLargestReply + 1, 'x'));
    return HttpReply::Json(200, "reply to " + request.method + " " + request.target);
  }};
};

TEST_F(HueGetterTest, GetCollectsTheReplyAndItsStatus) {
  HueGetter request;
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
  EXPECT_EQ(put->Header("Content-Length"), "21");
  EXPECT_TRUE(request.data.empty());
}

TEST_F(HueGetterTest, RedirectIsNotFollowed) {
  HueGetter request;
  EXPECT_EQ(Get(request, Url("/old"), server_.Port()), 0);
  EXPECT_EQ(request.ResponseCode(), 302);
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
    EXPECT_EQ(request.Lasterror(), c.code) << c.name;
  }
  for (const auto& request : server_.Requests())
    EXPECT_EQ(request.target, "/big") << "only the big reply was asked for";
}

TEST_F(HueGetterTest, AReplyThatNeverEndsFailsAndTheNextRequestWorks) {
  testsupport::StreamingHttpServer endless;
  ASSERT_TRUE(endless.IsListening());
  HueGetter streamed;
  EXPECT_EQ(Get(streamed, Url("/api"), endless.Port()), rt::kHttpReplyTooLarge);
  EXPECT_TRUE(streamed.output.empty());
  EXPECT_EQ(endless.Requests(), 1u);

  HueGetter next;
  EXPECT_EQ(Get(next, Url("/api/u/lights/1"), server_.Port()), 0);
  EXPECT_EQ(next.output, "reply to GET /api/u/lights/1");
}

}  // namespace
