/*
 * Drives HttpTestServer with raw sockets, so that the tests control each byte of a request and see
 * when a connection closes. The first tests check the MD5, Base64 and credential helpers alone.
 * The others send requests to a scripted handler and compare the replies, the recorded requests
 * and the count of held requests. The server works on threads of its own: a test waits until a
 * request is known to be held or received before it releases, stops or counts.
 */
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

// Reads one reply (head and a body of Content-Length bytes) from a raw
// connection; "" when none is complete within the time-out.
std::string ReadReply(int fd, std::string& buffer, std::chrono::milliseconds timeout = 5s) {
  // Bytes beyond the reply stay in `buffer`, so a caller passes the same buffer again for the next
  // reply on that connection.
  const Deadline deadline(timeout);
  for (;;) {
    const size_t head_end = buffer.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const size_t at = buffer.find("Content-Length: ");
      // A missing header gives npos, which is larger than `head_end`, and so does not count;
      // neither does the same text inside a body. The length then is 0 and the reply ends with its
      // head. 16 is the length of `Content-Length: `, and stoul stops at the line end.
      const size_t length = at < head_end ? std::stoul(buffer.substr(at + 16)) : 0;
      if (buffer.size() >= head_end + 4 + length) {
        std::string reply = buffer.substr(0, head_end + 4 + length);
        buffer.erase(0, reply.size());
        return reply;
      }
    }
    if (deadline.Passed()) return {};
    pollfd readable{fd, POLLIN, 0};
    ::poll(&readable, 1, deadline.PollTimeout(50ms));
    // A close before a complete head can never become a reply, so this returns without waiting for
    // the deadline.
    if (ReadAvailable(fd, buffer) == ReadResult::kEndOfStream && buffer.find("\r\n\r\n") == std::string::npos) {
      return {};
    }
  }
}

// True when the server closes the connection within the time-out.
bool WaitForClose(int fd, std::chrono::milliseconds timeout = 5s) {
  // What still arrives is read and dropped: the end of the stream shows only after the bytes
  // before it are taken.
  const Deadline deadline(timeout);
  std::string ignored;
  while (!deadline.Passed()) {
    pollfd readable{fd, POLLIN, 0};
    ::poll(&readable, 1, deadline.PollTimeout(50ms));
    if (ReadAvailable(fd, ignored) == ReadResult::kEndOfStream) return true;
  }
  return false;
}

// Asks `done` again after short pauses, for conditions that the server's threads bring about with
// no call to wait for them. The condition is tried before the deadline, so one that already holds
// succeeds even with a time-out of 0.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const Deadline deadline(timeout);
  while (!done()) {
    if (deadline.Passed()) return false;
    PollSleep(5);
  }
  return true;
}

TEST(Md5Test, MatchesTheReferenceVectors) {
  // The lengths matter: 62 characters leave no room in the 64-byte block for the padding and the
  // length, so a second block is needed, and 80 characters fill more than one block by themselves.
  const struct {
    std::string input;
    std::string digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Base64Test, EncodesWithPadding) {
  // One, two and three bytes cover the endings with two, one and no `=`. The bytes FF FE give the
  // six-bit groups 63, 63 and 56, which are `/`, `/` and `4`; they also catch code that treats
  // bytes above 127 as negative numbers.
  const struct {
    std::string input;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"\xFF\xFE", "//4="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.input), c.encoded) << '"' << c.input << '"';
}

TEST(DigestCheckTest, AcceptsTheWorkedExampleAndRejectsChanges) {
  // The worked example of HTTP Digest authentication (RFC 2617, 3.5).
  const std::string realm = "testrealm@host.com";
  const std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  // Only `uri` and `response` vary; the request's own target stays `/dir/index.html`. Each check
  // below can therefore change one thing and leave the rest valid.
  const auto request_with = [](const std::string& uri, const std::string& response) {
    HttpTestRequest request;
    request.method = "GET";
    request.target = "/dir/index.html";
    const std::string fixed =
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "qop=auth, nc=00000001, cnonce=\"0a4f113b\", ";
    request.headers["Authorization"] = fixed + "uri=\"" + uri + "\", response=\"" + response + "\"";
    return request;
  };
  const std::string good = "6629fae49393a05397450978507c4ef1";
  EXPECT_TRUE(HasDigestCredentials(request_with("/dir/index.html", good), realm, nonce, "Mufasa", "Circle Of Life"));
  EXPECT_FALSE(HasDigestCredentials(request_with("/dir/index.html", good), realm, nonce, "Mufasa", "wrong"));
  EXPECT_FALSE(HasDigestCredentials(request_with("/dir/index.html", good), realm, "other", "Mufasa", "Circle Of Life"));
  // Here the header names another target than the request does.
  EXPECT_FALSE(HasDigestCredentials(request_with("/other", good), realm, nonce, "Mufasa", "Circle Of Life"));
  // The changed response keeps its length and differs only in the first digit, 0 for 6.
  EXPECT_FALSE(HasDigestCredentials(request_with("/dir/index.html", "0" + good.substr(1)), realm, nonce, "Mufasa",
                                    "Circle Of Life"));
}

TEST(BasicCheckTest, ComparesSchemeAndCredentials) {
  HttpTestRequest request;
  // The scheme is in lower case on purpose: its case must not matter, while the credentials have
  // to match exactly.
  request.headers["Authorization"] = "basic " + Base64Encode("admin:s3cret");
  EXPECT_TRUE(HasBasicCredentials(request, "admin", "s3cret"));
  EXPECT_FALSE(HasBasicCredentials(request, "admin", "s3cre"));
  request.headers["Authorization"] = "Bearer " + Base64Encode("admin:s3cret");
  EXPECT_FALSE(HasBasicCredentials(request, "admin", "s3cret"));
}

TEST(HttpTestServerTest, RecordsRequestsAndKeepsTheConnectionAlive) {
  // The reply repeats the body and the target, so the client's side shows what the server parsed.
  HttpTestServer server([](const HttpTestRequest& request) {
    HttpTestReply reply = HttpTestReply::Text(request.target == "/missing" ? 404 : 200, "echo " + request.body);
    reply.headers.emplace_back("X-Target", request.target);
    return reply;
  });
  ASSERT_TRUE(server.IsListening());
  UniqueFd client = ConnectToLoopback(server.Port(), 5s);
  ASSERT_TRUE(client.valid());
  std::string buffer;
  ASSERT_TRUE(WriteAll(client.get(), "PUT /first HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 5s));
  const std::string first = ReadReply(client.get(), buffer);
  EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("X-Target: /first\r\n"), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 10), "echo hello");

  // Goes over the same connection, which the first reply must have left open. The header name is
  // in lower case here and is looked up as `HOST` below, so the look-up has to ignore case.
  ASSERT_TRUE(WriteAll(client.get(), "GET /missing HTTP/1.1\r\nhost: x\r\n\r\n", 5s));
  const std::string second = ReadReply(client.get(), buffer);
  EXPECT_EQ(second.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << second;

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].target, "/first");
  EXPECT_EQ(requests[0].body, "hello");
  EXPECT_EQ(requests[1].Header("HOST"), "x");
  // Connections are numbered from 1, and both requests carry the number of the one they shared.
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[1].connection, 1);
  EXPECT_EQ(server.ConnectionsAccepted(), 1u);
}

TEST(HttpTestServerTest, ClosesWhenTheClientAsksOrTheScriptSays) {
  HttpTestServer server([](const HttpTestRequest& request) {
    return request.target == "/drop" ? HttpTestReply::Close() : HttpTestReply::Text(200, "bye");
  });
  // Three ways to a close: the handler drops the request without a reply, the client asks for it,
  // or the request is HTTP/1.0, where closing after the reply is the default.
  const struct {
    std::string request;
    bool answered;
  } cases[] = {
      {"GET /drop HTTP/1.1\r\n\r\n", false},
      {"GET /x HTTP/1.1\r\nConnection: close\r\n\r\n", true},
      {"GET /x HTTP/1.0\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    UniqueFd client = ConnectToLoopback(server.Port(), 5s);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(WriteAll(client.get(), c.request, 5s));
    std::string buffer;
    // An answered request has its reply read first, which shows that the close comes after the
    // reply and not in its place.
    if (c.answered) {
      EXPECT_NE(ReadReply(client.get(), buffer), "") << c.request;
    }
    EXPECT_TRUE(WaitForClose(client.get())) << c.request;
  }
}

TEST(HttpTestServerTest, HeldRequestIsAnsweredOnRelease) {
  HttpTestServer server(
      [](const HttpTestRequest&) { return HttpTestReply::HoldThenAnswer(HttpTestReply::Text(200, "late")); });
  UniqueFd client = ConnectToLoopback(server.Port(), 5s);
  ASSERT_TRUE(WriteAll(client.get(), "GET /held HTTP/1.1\r\n\r\n", 5s));
  // The release applies to requests held at that moment, so the test must know that this one has
  // arrived before it calls ReleaseHeld().
  ASSERT_TRUE(server.WaitForHeld(1));
  std::string buffer;
  // The time-out is short because this read is expected to fail, and the test waits all of it.
  EXPECT_EQ(ReadReply(client.get(), buffer, 100ms), "");  // nothing while held
  server.ReleaseHeld();
  const std::string reply = ReadReply(client.get(), buffer);
  EXPECT_EQ(reply.substr(reply.size() - 4), "late");
  EXPECT_EQ(server.HeldCount(), 0u);
}

// A count taken right after a release sees only requests held since: a
// test waiting for the next batch to be held must not count the last one,
// whose threads may not have woken yet.
TEST(HttpTestServerTest, ARequestStopsCountingAsHeldAtItsRelease) {
  HttpTestServer server(
      [](const HttpTestRequest&) { return HttpTestReply::HoldThenAnswer(HttpTestReply::Text(200, "late")); });
  // Both connections exist from the start, but the second sends nothing until the first has been
  // released.
  UniqueFd first = ConnectToLoopback(server.Port(), 5s);
  UniqueFd second = ConnectToLoopback(server.Port(), 5s);
  ASSERT_TRUE(WriteAll(first.get(), "GET /first HTTP/1.1\r\n\r\n", 5s));
  ASSERT_TRUE(server.WaitForHeld(1));
  server.ReleaseHeld();
  // Checked without waiting: the count must already be 0 when ReleaseHeld() returns, whether or
  // not the reply has been written.
  EXPECT_EQ(server.HeldCount(), 0u);

  // Held after the release: counted once, and released by the next one.
  ASSERT_TRUE(WriteAll(second.get(), "GET /second HTTP/1.1\r\n\r\n", 5s));
  ASSERT_TRUE(server.WaitForHeld(1));
  std::string buffer;
  EXPECT_NE(ReadReply(first.get(), buffer), "");
  // The first request is answered by now, so the 1 is the second request, which the earlier
  // release did not touch.
  EXPECT_EQ(server.HeldCount(), 1u);
  server.ReleaseHeld();
  std::string second_buffer;
  EXPECT_NE(ReadReply(second.get(), second_buffer), "");
  EXPECT_EQ(server.HeldCount(), 0u);
}

// A test counts its own held requests, not another held beside them (a
// long poll): each hold is counted by its target until it ends or is
// released.
TEST(HttpTestServerTest, HeldRequestsAreCountedByTarget) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::HoldThenAnswer(HttpTestReply::Text(200, "")); });
  // rfind() with position 0 matches only at the start, so the query in `/action?1` does not
  // matter.
  const auto polls = [](const std::string& target) { return target.rfind("/poll", 0) == 0; };
  const auto actions = [](const std::string& target) { return target.rfind("/action", 0) == 0; };
  std::vector<UniqueFd> clients;
  // The order fixes the indexes: `clients[1]` is the connection of `/action?1`.
  for (const char* target : {"/poll", "/action?1", "/action?2"}) {
    clients.push_back(ConnectToLoopback(server.Port(), 5s));
    ASSERT_TRUE(WriteAll(clients.back().get(), std::string("GET ") + target + " HTTP/1.1\r\n\r\n", 5s));
  }
  // All three must be held before the counts by target mean anything, as each connection is
  // handled in its own time.
  ASSERT_TRUE(server.WaitForHeld(3));
  EXPECT_EQ(server.HeldCount(polls), 1u);
  EXPECT_EQ(server.HeldCount(actions), 2u);

  clients[1].reset();  // one action's client gives up
  // The server notices the closed connection a little later, so the fall from 2 to 1 is waited
  // for; the poll's count must stay as it is.
  EXPECT_TRUE(WaitFor([&] { return server.HeldCount(actions) == 1; }));
  EXPECT_EQ(server.HeldCount(polls), 1u);
  server.ReleaseHeld();
  EXPECT_EQ(server.HeldCount(actions), 0u);
  EXPECT_EQ(server.HeldCount(polls), 0u);
}

TEST(HttpTestServerTest, NoticesAClientThatGivesUpOnAHeldRequest) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Hold(); });
  {
    // The block ends the client's life, and with it the connection, while its request is still
    // held.
    UniqueFd client = ConnectToLoopback(server.Port(), 5s);
    ASSERT_TRUE(WriteAll(client.get(), "GET /held HTTP/1.1\r\n\r\n", 5s));
    ASSERT_TRUE(server.WaitForHeld(1));
  }
  // Once the close has been counted, the request must no longer count as held, without any
  // ReleaseHeld().
  EXPECT_TRUE(WaitFor([&] { return server.ConnectionsClosedByClient() == 1; }));
  EXPECT_EQ(server.HeldCount(), 0u);
}

TEST(HttpTestServerTest, ReplySetForAMethodAndTargetStandsInFrontOfTheHandler) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Text(200, "handler"); });
  server.SetReplyFor("PUT", "/set", HttpTestReply::Text(204, ""));
  server.SetReplyFor("PUT", "/set", HttpTestReply::Json(500, "{}"));  // replaces the first
  // Method and whole target must match, the query included: `PUT /set?x=1` and `GET /set` both go
  // to the handler.
  const struct {
    std::string request;
    std::string status_line;
    std::string body;
  } cases[] = {
      {"PUT /set HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 500 Internal Server Error", "{}"},
      {"GET /set HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "handler"},
      {"PUT /set?x=1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK", "handler"},
      {"PUT /other HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK", "handler"},
  };
  // One connection serves all cases in turn, so a reply of the wrong length would also spoil the
  // cases after it.
  UniqueFd client = ConnectToLoopback(server.Port(), 5s);
  ASSERT_TRUE(client.valid());
  std::string buffer;
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteAll(client.get(), c.request, 5s));
    const std::string reply = ReadReply(client.get(), buffer);
    EXPECT_EQ(reply.rfind(c.status_line + "\r\n", 0), 0u) << c.request << reply;
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.body) << c.request;
  }
}

TEST(HttpTestServerTest, HoldEverythingHoldsWhatWouldHaveBeenAnswered) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Text(200, "handler"); });
  server.SetReplyFor("GET", "/set", HttpTestReply::Text(200, "set"));
  // Holds both kinds of reply, the one set for a target and the one from the handler; the two
  // requests below take one path each.
  server.HoldEverything();
  UniqueFd first = ConnectToLoopback(server.Port(), 5s);
  UniqueFd second = ConnectToLoopback(server.Port(), 5s);
  ASSERT_TRUE(WriteAll(first.get(), "GET /set HTTP/1.1\r\n\r\n", 5s));
  ASSERT_TRUE(WriteAll(second.get(), "GET /other HTTP/1.1\r\n\r\n", 5s));
  ASSERT_TRUE(server.WaitForHeld(2));
  // One buffer can serve both connections because neither read may add anything to it.
  std::string buffer;
  EXPECT_EQ(ReadReply(first.get(), buffer, 100ms), "");
  EXPECT_EQ(ReadReply(second.get(), buffer, 100ms), "");

  // A held request is recorded all the same. Its connection number is 2 because `second` connected
  // after `first`.
  const auto other = server.WaitForRequest([](const HttpTestRequest& r) { return r.target == "/other"; });
  ASSERT_TRUE(other);
  EXPECT_EQ(other->connection, 2);
  // The time-out is short since no such request was sent and the wait runs to its end.
  EXPECT_FALSE(server.WaitForRequest([](const HttpTestRequest& r) { return r.target == "/never"; }, 50ms));
}

TEST(HttpTestServerTest, UnfinishedBodyIsSentAndTheConnectionHeld) {
  HttpTestServer server([](const HttpTestRequest&) {
    HttpTestReply reply = HttpTestReply::Text(200, "part");
    // Announces 100 bytes for a body of 4: the server sends `part` and then keeps the connection
    // open, with 96 bytes owing.
    reply.content_length = 100;
    return reply;
  });
  UniqueFd client = ConnectToLoopback(server.Port(), 5s);
  ASSERT_TRUE(WriteAll(client.get(), "GET / HTTP/1.1\r\n\r\n", 5s));
  std::string received;
  // ReadReply() would wait for the whole 100 bytes, so the test looks for the head's end and the
  // part itself.
  ASSERT_TRUE(WaitFor([&] {
    ReadAvailable(client.get(), received);
    return received.find("\r\n\r\npart") != std::string::npos;
  }));
  EXPECT_NE(received.find("Content-Length: 100\r\n"), std::string::npos);
  EXPECT_TRUE(server.WaitForHeld(1));
}

TEST(HttpTestServerTest, StopEndsHeldAndDelayedRequests) {
  HttpTestServer server([](const HttpTestRequest& request) {
    if (request.target == "/held") return HttpTestReply::Hold();
    HttpTestReply reply = HttpTestReply::Text(200, "slow");
    // Far longer than the bound on Stop() below, so a stop that waits out the delay fails the
    // test.
    reply.delay = 60s;
    return reply;
  });
  UniqueFd held = ConnectToLoopback(server.Port(), 5s);
  UniqueFd delayed = ConnectToLoopback(server.Port(), 5s);
  ASSERT_TRUE(WriteAll(held.get(), "GET /held HTTP/1.1\r\n\r\n", 5s));
  ASSERT_TRUE(WriteAll(delayed.get(), "GET /slow HTTP/1.1\r\n\r\n", 5s));
  // Both requests must have reached the server first, or Stop() would have nothing to interrupt.
  ASSERT_TRUE(server.WaitForRequests(2));
  const Deadline bound(5s);
  // Stop() has to wake the held request as well as the delayed one; both clients then see their
  // connections close.
  server.Stop();
  EXPECT_FALSE(bound.Passed());
  EXPECT_TRUE(WaitForClose(held.get()));
  EXPECT_TRUE(WaitForClose(delayed.get()));
}

TEST(HttpTestServerTest, ComesBackOnTheSamePortAfterStopping) {
  const auto handler = [](const HttpTestRequest&) { return HttpTestReply::Text(200, "here"); };
  // Held by pointer so that the test can destroy the server at a chosen point and reuse its port.
  auto first = std::make_unique<HttpTestServer>(handler);
  ASSERT_TRUE(first->IsListening());
  const int port = first->Port();
  UniqueFd served = ConnectToLoopback(port, 5s);
  std::string buffer;
  ASSERT_TRUE(WriteAll(served.get(), "GET /a HTTP/1.1\r\n\r\n", 5s));
  ASSERT_FALSE(ReadReply(served.get(), buffer).empty());
  // `served` stays open here on purpose: the server goes away first, which leaves its end of the
  // connection behind in the system.
  first.reset();
  EXPECT_FALSE(ConnectToLoopback(port, 1s).valid()) << "nothing listens while it is away";

  // The connection it served still holds the port on the server's side.
  HttpTestServer second(handler, port);
  ASSERT_TRUE(second.IsListening());
  EXPECT_EQ(second.Port(), port);
  UniqueFd client = ConnectToLoopback(port, 5s);
  ASSERT_TRUE(WriteAll(client.get(), "GET /b HTTP/1.1\r\n\r\n", 5s));
  // `buffer` can be used again: ReadReply() removed the first server's reply from it.
  EXPECT_NE(ReadReply(client.get(), buffer).find("here"), std::string::npos);

  // `second` still listens, so reusing a port must work only after its server has gone, not beside
  // a running one.
  HttpTestServer third(handler, port);
  EXPECT_FALSE(third.IsListening()) << "the port is taken";
}

}  // namespace
}  // namespace testsupport
