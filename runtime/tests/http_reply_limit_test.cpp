// Replies are kept up to a limit: a server that streams without end (a
// device address that points at a camera) ends the request as failed
// instead of growing the program without bound, and the client goes on
// working afterwards.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/http_client.h"
#include "runtime/http_reply_body.h"
#include "runtime/tests/pump_until.h"
#include "tests/support/http_test_server.h"
#include "tests/support/streaming_http_server.h"

namespace rt {
namespace {

using namespace std::chrono_literals;

TEST(AppendReplyPieceTest, KeepsPiecesUpToTheLimitAndRefusesTheRest) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::string kept;  // what the text holds afterwards
    ReplyFailure failure;
  } cases[] = {
      {"within the limit", {"abc", "de"}, "abcde", ReplyFailure::kNone},
      {"exactly the limit", {"abcd", "efgh"}, "abcdefgh", ReplyFailure::kNone},
      {"one byte beyond", {"abcd", "efghi"}, "", ReplyFailure::kTooLarge},
      {"one piece beyond", {"abcdefghi"}, "", ReplyFailure::kTooLarge},
      {"nothing after a refusal", {"abcdefghi", "a"}, "", ReplyFailure::kTooLarge},
      {"empty pieces", {"", ""}, "", ReplyFailure::kNone},
  };
  constexpr size_t kLimit = 8;
  for (const auto& c : cases) {
    std::string text;
    ReplyFailure failure = ReplyFailure::kNone;
    bool all_taken = true;
    for (const auto& piece : c.pieces) all_taken &= AppendReplyPiece(text, piece, failure, kLimit);
    EXPECT_EQ(text, c.kept) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
    EXPECT_EQ(all_taken, c.failure == ReplyFailure::kNone) << c.name;
  }
}

TEST(AppendReplyPieceTest, AFailureDecidesTheTransfersResult) {
  EXPECT_EQ(TransferResult(ReplyFailure::kNone, CURLE_OK), CURLE_OK);
  EXPECT_EQ(TransferResult(ReplyFailure::kNone, CURLE_COULDNT_CONNECT), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(TransferResult(ReplyFailure::kTooLarge, CURLE_WRITE_ERROR), kHttpReplyTooLarge);
  EXPECT_EQ(TransferResult(ReplyFailure::kOutOfMemory, CURLE_WRITE_ERROR), CURLE_OUT_OF_MEMORY);
}

class Client : public HttpClient {
 public:
  std::optional<int> error;
  std::optional<std::string> page;

 protected:
  void Event_PageReceived(const std::string&, int, const HttpHeaders&, const std::string& content) override {
    page = content;
  }
  void Event_Error(int code) override { error = code; }
};

TEST(HttpReplyLimitTest, AReplyThatNeverEndsFailsAndTheClientGoesOn) {
  testsupport::StreamingHttpServer stream;
  ASSERT_TRUE(stream.IsListening());
  testsupport::HttpTestServer server(
      [](const testsupport::HttpTestRequest&) { return testsupport::HttpTestReply::Json(200, "{\"ok\":1}"); });
  const std::string endless = "http://127.0.0.1:" + std::to_string(stream.Port()) + "/";

  // Asynchronous: the error event, then an ordinary request on the same
  // client and the same shared transfer machinery.
  Client client;
  client.Get(endless);
  ASSERT_TRUE(PumpUntil([&] { return client.error || client.page; }, 30s));
  EXPECT_EQ(client.error, kHttpReplyTooLarge);
  EXPECT_FALSE(client.page);
  EXPECT_GE(stream.BytesSent(), kLargestHttpReply);
  client.error.reset();
  client.Get(server.Url("/next"));
  ASSERT_TRUE(PumpUntil([&] { return client.error || client.page; }));
  EXPECT_EQ(client.page, "{\"ok\":1}");

  // Synchronous.
  Client sync;
  EXPECT_EQ(sync.SendSync(endless, 30), "");
  EXPECT_EQ(sync.ErrorCode(), kHttpReplyTooLarge);
  EXPECT_EQ(sync.SendSync(server.Url("/next"), 30), "{\"ok\":1}");
  EXPECT_EQ(stream.Requests(), 2u);
}

}  // namespace
}  // namespace rt
