/*
 * Tests HttpClient against local HTTP servers that run a handler per request and record what they
 * received. A RecordingClient turns the client's events into lists; Get only starts a request, and
 * its outcome arrives while PumpUntil runs the event loop, whereas SendSync waits by itself and
 * returns the body. Tests often call Settle after the expected event, so that a surplus event or
 * repeated request has time to show before the counts are checked. Logins are tried with both
 * Basic and Digest through the table that Schemes returns.
 */
#include "runtime/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/event_loop.h"
#include "runtime/http_transfer.h"
#include "runtime/tests/pump_until.h"
#include "runtime/timer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback.h"

namespace rt {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpTestReply;
using testsupport::HttpTestRequest;
using testsupport::HttpTestServer;

// Holds copies of one page event's arguments, so a test can check them after the event has
// returned.
struct Page {
  std::string url;
  int status = 0;
  HttpHeaders headers;
  std::string body;
};

// Records every event; optional hooks run inside the events.
class RecordingClient : public HttpClient {
 public:
  std::vector<Page> pages;
  std::vector<int> errors;
  std::vector<std::string> realms_asked;
  // While this is empty a demand is declined, and the 401 reply itself is then expected as the
  // page.
  std::optional<std::pair<std::string, std::string>> credentials;  // the answer to a demand
  std::function<void()> on_page;
  std::function<void()> on_error;
  std::function<void()> on_authentication;

  // Counts finished requests by outcome. Authentication demands are left out, since a request goes
  // on after one.
  size_t Events() const { return pages.size() + errors.size(); }

 protected:
  void Event_PageReceived(const std::string& url, int status, const HttpHeaders& headers,
                          const std::string& content) override {
    // The page is recorded before the hook runs, because the hook may start another request or
    // destroy this client. No member is touched after the hook.
    pages.push_back(Page{url, status, headers, content});
    if (on_page) on_page();
  }
  void Event_Error(int code) override {
    errors.push_back(code);
    if (on_error) on_error();
  }
  bool Event_AuthenticationRequired(const std::string& realm, const HttpHeaders&, std::string& name,
                                    std::string& password) override {
    realms_asked.push_back(realm);
    // Kept in a local because the hook below may destroy the client, after which the member could
    // no longer be read for the return value.
    const bool answer = credentials.has_value();
    if (answer) {
      name = credentials->first;
      password = credentials->second;
    }
    if (on_authentication) on_authentication();  // last: it may destroy this client
    return answer;
  }
};

// Runs the event loop for a while so that anything wrongly pending shows.
void Settle() { DoEvents(100); }

// Adds the given headers after those that HttpTestReply::Text has set, so a case lists only what
// is special about it.
HttpTestReply Reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpTestReply reply = HttpTestReply::Text(status, std::move(body));
  for (auto& header : headers) reply.headers.push_back(std::move(header));
  return reply;
}

TEST(HttpClientTest, GetDeliversStatusHeadersAndBodyAndReusesTheConnection) {
  HttpTestServer server([](const HttpTestRequest& request) {
    // Echoing the target shows that the query string reached the server unchanged.
    return Reply(200, "{\"target\":\"" + request.target + "\"}", {{"X-Pnx-Test", "yes"}});
  });
  RecordingClient client;
  const std::string url = server.Url("/data_request?id=sdata&loadtime=0&dataversion=0&timeout=60");
  client.Get(url);
  // Get returns before the reply: the request is still open here, and no event can be recorded
  // until the loop runs.
  EXPECT_TRUE(client.IsBusy());
  ASSERT_TRUE(PumpUntil([&] { return client.Events() == 1; }));
  ASSERT_EQ(client.pages.size(), 1u);
  const Page& page = client.pages[0];
  EXPECT_EQ(page.url, url);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "{\"target\":\"/data_request?id=sdata&loadtime=0&dataversion=0&timeout=60\"}");
  ASSERT_EQ(page.headers.count("x-pnx-test"), 1u);  // names compared ignoring case
  EXPECT_EQ(page.headers.at("X-PNX-TEST"), "yes");
  EXPECT_EQ(client.HttpStatusCode(), 200);
  EXPECT_FALSE(client.IsBusy());

  client.Get(server.Url("/again"));
  ASSERT_TRUE(PumpUntil([&] { return client.Events() == 2; }));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].target, "/again");
  EXPECT_EQ(requests[1].connection, requests[0].connection);  // kept alive
  // Both pages are in, so more loop time must leave the count at 2.
  Settle();
  EXPECT_EQ(client.Events(), 2u);
}

TEST(HttpClientTest, RepliesOfAnyStatusArriveAsPages) {
  const struct {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {500, "controller busy", {}},
      {404, "", {}},
      {302, "moved", {{"Location", "/elsewhere"}}},  // not followed
      {401, "no demand", {}},                        // 401 without WWW-Authenticate asks nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Each case gets its own server and client, so the request count at the end belongs to that
    // case alone.
    HttpTestServer server([&](const HttpTestRequest&) { return Reply(c.status, c.body, c.headers); });
    RecordingClient client;
    client.Get(server.Url("/x"));
    ASSERT_TRUE(PumpUntil([&] { return client.Events() == 1; }));
    ASSERT_EQ(client.pages.size(), 1u);
    EXPECT_EQ(client.pages[0].status, c.status);
    EXPECT_EQ(client.pages[0].body, c.body);
    EXPECT_EQ(client.HttpStatusCode(), c.status);
    EXPECT_TRUE(client.realms_asked.empty());
    Settle();
    // A single request proves that neither the 302 was followed nor the bare 401 answered with a
    // repeat.
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST(HttpClientTest, ConnectionFailuresGiveOneErrorEvent) {
  // One server backs two cases: the plain request that it closes unanswered, and the https
  // address, which must fail before any request reaches it.
  HttpTestServer closing([](const HttpTestRequest&) { return HttpTestReply::Close(); });
  const struct {
    const char* name;
    std::string url;
    int code;
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/", CURLE_COULDNT_CONNECT},
      {"closed without an answer", closing.Url("/"), CURLE_GOT_NOTHING},
      {"https is not fetched", "https://127.0.0.1:" + std::to_string(closing.Port()) + "/", CURLE_UNSUPPORTED_PROTOCOL},
      {"neither are files", "file:///etc/hostname", CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    client.Get(c.url);
    ASSERT_TRUE(PumpUntil([&] { return client.Events() >= 1; }));
    // The wait above ends at the first event. The extra loop time lets a second error or a late
    // page appear before the lists are compared.
    Settle();
    EXPECT_EQ(client.errors, std::vector<int>{c.code});
    EXPECT_TRUE(client.pages.empty());
    EXPECT_EQ(client.ErrorCode(), c.code);
    // No reply came, so the status stays 0 and only the error code tells what happened.
    EXPECT_EQ(client.HttpStatusCode(), 0);
    EXPECT_FALSE(client.IsBusy());
  }
  EXPECT_EQ(closing.Requests().size(), 1u);  // only the plain http request reached it
}

TEST(HttpClientTest, IgnoresProxySettingsOfTheEnvironment) {
  // Stands in as the proxy named by the environment. Any request it records means the client did
  // not go directly to the server.
  HttpTestServer proxy;
  HttpTestServer server([](const HttpTestRequest&) { return Reply(200, "direct"); });
  ::setenv("http_proxy", proxy.Url("").c_str(), 1);
  ::setenv("HTTP_PROXY", proxy.Url("").c_str(), 1);
  RecordingClient client;
  client.Get(server.Url("/"));
  const bool arrived = PumpUntil([&] { return client.Events() == 1; });
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  // Checked only after the variables are removed: a failed ASSERT returns from the test, and the
  // proxy settings would otherwise stay in place for the tests that follow.
  ASSERT_TRUE(arrived);
  ASSERT_EQ(client.pages.size(), 1u);
  EXPECT_EQ(client.pages[0].body, "direct");
  EXPECT_TRUE(proxy.Requests().empty());
}

// The two schemes a controller may demand, behind the same secret page.
struct Scheme {
  const char* name;
  // Wraps a handler so that it is reached only by requests with the right login; others get the
  // 401 demand.
  std::function<HttpTestServer::Handler(HttpTestServer::Handler)> guard;
  // Tells whether a recorded request carried the right login, by the rules of this scheme.
  std::function<bool(const HttpTestRequest&)> has_credentials;
};

// The password holds a colon on purpose. Basic joins name and password with a colon, so only the
// first one may be taken as the separator: "admin:pa:ss" is "admin" and "pa:ss".
std::vector<Scheme> Schemes() {
  return {
      {"Basic",
       [](HttpTestServer::Handler inner) { return testsupport::RequireBasic("testrealm", "admin", "pa:ss", inner); },
       [](const HttpTestRequest& r) { return testsupport::HasBasicCredentials(r, "admin", "pa:ss"); }},
      {"Digest",
       [](HttpTestServer::Handler inner) {
         return testsupport::RequireDigest("testrealm", "5e0f3a1b", "admin", "pa:ss", inner);
       },
       [](const HttpTestRequest& r) {
         return testsupport::HasDigestCredentials(r, "testrealm", "5e0f3a1b", "admin", "pa:ss");
       }},
  };
}

TEST(HttpClientTest, AnswersAnAuthenticationDemandOnceWithTheGivenCredentials) {
  for (const Scheme& scheme : Schemes()) {
    SCOPED_TRACE(scheme.name);
    HttpTestServer server(scheme.guard([](const HttpTestRequest&) { return Reply(200, "secret"); }));
    RecordingClient client;
    client.credentials = {"admin", "pa:ss"};
    client.Get(server.Url("/data_request?id=sdata"));
    ASSERT_TRUE(PumpUntil([&] { return client.Events() == 1; }));
    ASSERT_EQ(client.pages.size(), 1u);
    EXPECT_EQ(client.pages[0].status, 200);
    EXPECT_EQ(client.pages[0].body, "secret");
    // One entry means the client was asked once for the whole exchange, with the realm taken from
    // the server's demand.
    EXPECT_EQ(client.realms_asked, std::vector<std::string>{"testrealm"});
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The first request must go out bare: the login is unknown until the demand has raised the
    // event.
    EXPECT_FALSE(scheme.has_credentials(requests.front()));
    EXPECT_TRUE(scheme.has_credentials(requests.back()));
    EXPECT_LE(requests.size(), 3u);  // at most one extra round trip to learn the scheme
  }
}

TEST(HttpClientTest, DeliversThe401WhenNoCredentialsAreGivenOrTheyAreRefused) {
  for (const Scheme& scheme : Schemes()) {
    // Runs four combinations, two schemes with and without a login. All of them must end in the
    // same 401 page and not in an error event.
    for (const bool wrong_credentials : {false, true}) {
      SCOPED_TRACE(std::string(scheme.name) + (wrong_credentials ? " wrong credentials" : " no credentials"));
      HttpTestServer server(scheme.guard([](const HttpTestRequest&) { return Reply(200, "secret"); }));
      RecordingClient client;
      if (wrong_credentials) client.credentials = {"admin", "guess"};
      client.Get(server.Url("/"));
      ASSERT_TRUE(PumpUntil([&] { return client.Events() == 1; }));
      Settle();
      ASSERT_EQ(client.pages.size(), 1u);
      EXPECT_EQ(client.pages[0].status, 401);
      EXPECT_EQ(client.pages[0].body, "Unauthorized");
      EXPECT_EQ(client.pages[0].headers.count("WWW-Authenticate"), 1u);
      EXPECT_EQ(client.realms_asked.size(), 1u);  // asked once: no loop
      const auto requests = server.Requests();
      if (wrong_credentials) {
        EXPECT_LE(requests.size(), 3u);
        // Shows that the refused login really was sent, so the 401 delivered is the server's
        // answer to it and not the first demand.
        EXPECT_NE(requests.back().Header("Authorization"), "");
      } else {
        // With no login there is nothing to repeat, so the reply to the first request is the one
        // delivered.
        EXPECT_EQ(requests.size(), 1u);
      }
    }
  }
}

// A server that goes quiet on a request with an idle limit ends it with a
// time-out, the request repeated with a login after a demand included. The
// cases run side by side, so the test waits one idle limit, not three.
TEST(HttpClientTest, AGetWithAnIdleLimitEndsWhenItsServerGoesQuiet) {
  // Takes the request and never answers, so only the client's own limit can end it.
  const auto hold = [](const HttpTestRequest&) { return HttpTestReply::Hold(); };
  struct Case {
    std::string name;
    std::unique_ptr<HttpTestServer> server;
    std::function<bool(const HttpTestRequest&)> has_credentials;
    RecordingClient client;
  };
  // The cases are held by pointer, so growing the vector does not move a server or a client.
  std::vector<std::unique_ptr<Case>> cases;
  cases.push_back(std::make_unique<Case>());
  cases.back()->name = "no login";
  cases.back()->server = std::make_unique<HttpTestServer>(hold);
  for (const Scheme& scheme : Schemes()) {
    cases.push_back(std::make_unique<Case>());
    cases.back()->name = std::string("repeated after a ") + scheme.name + " demand";
    // The demand is answered at once and only the repeat with the login is held, so the limit has
    // to apply to that second request too.
    cases.back()->server = std::make_unique<HttpTestServer>(scheme.guard(hold));
    cases.back()->has_credentials = scheme.has_credentials;
    cases.back()->client.credentials = {"admin", "pa:ss"};
  }
  // All requests start before any is waited for, each with an idle limit of 1 second.
  for (auto& c : cases) c->client.Get(c->server->Url("/data_request?id=lu_sdata"), 1);
  const auto all_ended = [&] {
    return std::all_of(cases.begin(), cases.end(), [](const auto& c) { return c->client.Events() > 0; });
  };
  // Leaves room beyond the 1 second limit for the demand and the repeat. It is an EXPECT, so the
  // loop below still names the case that did not end.
  EXPECT_TRUE(PumpUntil(all_ended, 4s));
  for (const auto& c : cases) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(c->client.errors, std::vector<int>{CURLE_OPERATION_TIMEDOUT});
    EXPECT_TRUE(c->client.pages.empty());
    EXPECT_FALSE(c->client.IsBusy());
    // The case without a login has an empty function here, which must not be called.
    if (c->has_credentials) {
      EXPECT_EQ(c->client.realms_asked.size(), 1u);
      EXPECT_TRUE(c->has_credentials(c->server->Requests().back())) << "the repeat never went out";
    }
  }
}

TEST(HttpClientTest, DisconnectDropsAHeldRequestWithoutAnEvent) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::HoldThenAnswer(Reply(200, "too late")); });
  RecordingClient client;
  client.Get(server.Url("/held"));
  // Waits until the server holds the request, so that Disconnect drops one that is under way and
  // not one that was never sent.
  ASSERT_TRUE(PumpUntil([&] { return server.HeldCount() == 1; }));
  client.Disconnect();
  EXPECT_FALSE(client.IsBusy());
  ASSERT_TRUE(PumpUntil([&] { return server.ConnectionsClosedByClient() == 1; }));
  // Released only after the connection is seen closed: if the client still listened, this reply
  // would show up as an event.
  server.ReleaseHeld();
  Settle();
  EXPECT_EQ(client.Events(), 0u);
}

TEST(HttpClientTest, ASecondGetDropsTheFirst) {
  HttpTestServer server([](const HttpTestRequest& request) {
    // Only the first target is held, so the second request can finish while the first is still
    // open on the server.
    if (request.target == "/first") return HttpTestReply::HoldThenAnswer(Reply(200, "first"));
    return Reply(200, "second");
  });
  RecordingClient client;
  client.Get(server.Url("/first"));
  ASSERT_TRUE(PumpUntil([&] { return server.HeldCount() == 1; }));
  client.Get(server.Url("/second"));
  // Two things must happen, in either order: the second reply arrives, and the connection of the
  // dropped first request is closed.
  ASSERT_TRUE(PumpUntil([&] { return client.Events() == 1 && server.ConnectionsClosedByClient() == 1; }));
  // Lets the first reply go at last. It must not reach the client as a page or as an error.
  server.ReleaseHeld();
  Settle();
  ASSERT_EQ(client.pages.size(), 1u);
  EXPECT_EQ(client.pages[0].body, "second");
  EXPECT_TRUE(client.errors.empty());
}

TEST(HttpClientTest, AHandlerMayStartTheNextRequestOnItsOwnSocket) {
  HttpTestServer server([](const HttpTestRequest& request) { return Reply(200, request.target); });
  RecordingClient client;
  client.on_page = [&] {
    // Each page starts the next request from inside its own event: after page 1 the size is 1 and
    // "/2" is fetched, after page 2 "/3", and page 3 ends the chain.
    if (client.pages.size() < 3) client.Get(server.Url("/" + std::to_string(client.pages.size() + 1)));
  };
  client.Get(server.Url("/1"));
  ASSERT_TRUE(PumpUntil([&] { return client.Events() == 3; }));
  Settle();
  ASSERT_EQ(client.pages.size(), 3u);
  EXPECT_EQ(client.pages[0].body, "/1");
  EXPECT_EQ(client.pages[2].body, "/3");
}

TEST(HttpClientTest, AClientMayBeDestroyedInsideItsOwnEvents) {
  HttpTestServer plain([](const HttpTestRequest&) { return Reply(200, "bye"); });
  HttpTestServer guarded(testsupport::RequireBasic("testrealm", "admin", "pw", {}));
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"page", plain.Url("/")},
      {"error", "http://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/"},
      {"authentication demand", guarded.Url("/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = std::make_unique<RecordingClient>();
    bool destroyed = false;
    // One closure serves all three hooks, so whichever event a case raises destroys the client.
    // The flag lives in the test, because the wait below cannot ask a client that is gone.
    const auto destroy = [&] {
      destroyed = true;
      client.reset();  // last: this closure belongs to the client
    };
    client->on_page = destroy;
    client->on_error = destroy;
    client->on_authentication = destroy;
    client->credentials = {"admin", "pw"};  // returned after the client is gone: must not be used
    client->Get(c.url);
    ASSERT_TRUE(PumpUntil([&] { return destroyed; }));
    // Gives the loop time after the destruction, so that work still pending for the dead client
    // would run here and not go unnoticed.
    Settle();
  }
  EXPECT_EQ(guarded.Requests().size(), 1u);  // no repeat for a destroyed client
}

TEST(HttpClientTest, NestedEventLoopInsideAnEventDeliversOtherCompletions) {
  HttpTestServer server([](const HttpTestRequest& request) { return Reply(200, request.target); });
  RecordingClient outer;
  RecordingClient inner;
  bool inner_seen_inside = false;
  outer.on_page = [&] {
    inner.Get(server.Url("/inner"));
    // Runs a nested loop while the outer client's event is still on the stack. The inner page can
    // arrive only if the transfer code delivers completions again from within a delivery.
    inner_seen_inside = PumpUntil([&] { return inner.Events() == 1; });
  };
  outer.Get(server.Url("/outer"));
  ASSERT_TRUE(PumpUntil([&] { return outer.Events() == 1; }));
  EXPECT_TRUE(inner_seen_inside);
  ASSERT_EQ(inner.pages.size(), 1u);
  EXPECT_EQ(inner.pages[0].body, "/inner");
}

TEST(HttpClientTest, SendSyncReturnsTheBodyOfAnyReply) {
  HttpTestServer server([](const HttpTestRequest& request) {
    return request.target == "/fail" ? Reply(500, "busy") : Reply(200, "done");
  });
  RecordingClient client;
  // The second argument is the time-out in seconds. The call returns the body directly, without
  // the test running the loop.
  EXPECT_EQ(client.SendSync(server.Url("/ok"), 30), "done");
  EXPECT_EQ(client.HttpStatusCode(), 200);
  EXPECT_EQ(client.SendSync(server.Url("/fail"), 30), "busy");
  EXPECT_EQ(client.HttpStatusCode(), 500);
  // A failed connection gives an empty string, just as an empty reply would; the error code
  // checked next tells them apart.
  EXPECT_EQ(client.SendSync("http://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/", 30), "");
  EXPECT_EQ(client.ErrorCode(), CURLE_COULDNT_CONNECT);
  EXPECT_FALSE(client.IsBusy());
  Settle();
  EXPECT_EQ(client.Events(), 0u);  // a synchronous request raises no events
}

TEST(HttpClientTest, SendSyncAnswersAuthenticationDemands) {
  for (const Scheme& scheme : Schemes()) {
    SCOPED_TRACE(scheme.name);
    HttpTestServer server(scheme.guard([](const HttpTestRequest&) { return Reply(200, "scene started"); }));
    RecordingClient client;
    client.credentials = {"admin", "pa:ss"};
    EXPECT_EQ(client.SendSync(server.Url("/data_request?id=action"), 30), "scene started");
    EXPECT_EQ(client.realms_asked.size(), 1u);
    EXPECT_TRUE(scheme.has_credentials(server.Requests().back()));

    // The same client asks again without a login. It must be asked anew and get the 401, which
    // shows that the login handed over for the first request was not kept.
    client.credentials.reset();
    client.realms_asked.clear();
    EXPECT_EQ(client.SendSync(server.Url("/data_request?id=action"), 30), "Unauthorized");
    EXPECT_EQ(client.HttpStatusCode(), 401);
    EXPECT_EQ(client.realms_asked.size(), 1u);
  }
}

// A client that knows its login answers the demand inside the request: the
// password goes out only once the server has asked for it, one request
// brings the real reply, and the client is never asked for the login.
// The scheme a server's demand names decides how later requests carry the
// login: Digest wherever it is offered, so a password never goes out in
// the clear to a server that takes Digest too.
TEST(LoginSchemeTest, TheDemandNamesTheSchemeDigestFirst) {
  // Scheme names are matched ignoring case, and their order in the header does not matter: Basic
  // followed by Digest still gives Digest. The word "digest" inside a quoted realm is no scheme,
  // and a header that offers neither gives 0.
  const struct {
    const char* challenge;
    unsigned long scheme;
  } cases[] = {
      {R"(Basic realm="home")", CURLAUTH_BASIC},
      {R"(basic realm=home)", CURLAUTH_BASIC},
      {R"(Digest realm="home", nonce="4fb0", qop="auth")", CURLAUTH_DIGEST},
      {R"(Basic realm="home", Digest realm="home", nonce="1")", CURLAUTH_DIGEST},
      {R"(Bearer realm="digest")", 0},
      {R"(Negotiate)", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DemandedLoginScheme(c.challenge), c.scheme) << c.challenge;
}

TEST(LoginSchemeTest, ALoginBelongsToTheServersHostAndPort) {
  // The key is host and port in lower case, cut at the first slash or question mark. No default
  // port is filled in, so an address without one gives the bare host.
  EXPECT_EQ(ServerOfUrl("http://127.0.0.1:3480/data_request?id=sdata"), "127.0.0.1:3480");
  EXPECT_EQ(ServerOfUrl("http://Vera.Local:80?x=1"), "vera.local:80");
  EXPECT_EQ(ServerOfUrl("http://bridge"), "bridge");
}

TEST(HttpClientTest, AKnownLoginIsAnsweredInsideTheRequest) {
  for (const Scheme& scheme : Schemes()) {
    SCOPED_TRACE(scheme.name);
    HttpTestServer server(scheme.guard([](const HttpTestRequest&) { return Reply(200, "scene started"); }));
    RecordingClient client;
    // The recording client's own credentials stay empty, so a raised demand would be declined. The
    // login can come only from this call.
    client.AnswerLoginWith("admin", "pa:ss");
    EXPECT_EQ(client.SendSync(server.Url("/data_request?id=action"), 30), "scene started");
    EXPECT_EQ(client.HttpStatusCode(), 200);
    EXPECT_FALSE(client.AwaitingReply());
    EXPECT_TRUE(client.realms_asked.empty());
    const auto requests = server.Requests();
    // At least the bare request and the one with the login must be there; the checks below look at
    // the first and the last.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_FALSE(scheme.has_credentials(requests.front())) << "the password went out before it was asked for";
    EXPECT_TRUE(scheme.has_credentials(requests.back()));
  }
}

// A request that must not be sent twice goes out on a connection of its
// own, which is closed once its reply is in: the server is not left with
// idle connections, one per such request. Other requests share one.
TEST(HttpClientTest, AFreshConnectionServesOneRequestAndIsClosedAfterIt) {
  struct Row {
    const char* name;
    bool fresh;
    // Connections the server should have accepted after three requests: one shared by all, or one
    // for each.
    size_t accepted;
    size_t closedByClient;
  };
  for (const Row& row : {Row{"kept", false, 1, 0}, Row{"fresh", true, 3, 3}}) {
    SCOPED_TRACE(row.name);
    HttpTestServer server([](const HttpTestRequest&) { return Reply(200, "ok"); });
    RecordingClient client;
    client.FreshConnection = row.fresh;
    for (size_t i = 1; i <= 3; ++i) {
      client.Get(server.Url("/data_request?id=action"));
      // Waits for each page before the next Get, so the earlier connection is free for reuse and a
      // second Get does not drop the first.
      ASSERT_TRUE(PumpUntil([&] { return client.pages.size() == i; }));
    }
    // The close may reach the server after the page is in, so it is waited for. Using "at least"
    // ends the wait on a surplus as well, which the exact comparison below then reports.
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionsClosedByClient() >= row.closedByClient; }));
    EXPECT_EQ(server.ConnectionsAccepted(), row.accepted);
    EXPECT_EQ(server.ConnectionsClosedByClient(), row.closedByClient);
  }
}

TEST(HttpClientTest, SendSyncRunsNothingElse) {
  HttpTestServer server;
  // The handler is set after construction because it needs the server itself to release the held
  // reply.
  server.SetHandler([&server](const HttpTestRequest& request) {
    if (request.target == "/other") return HttpTestReply::HoldThenAnswer(Reply(200, "other body"));
    // The other reply is on its way before this one leaves.
    server.ReleaseHeld();
    HttpTestReply reply = Reply(200, "sync body");
    // The delay gives the released reply time to arrive at the other client's socket while
    // SendSync is still waiting.
    reply.delay = 100ms;
    return reply;
  });
  RecordingClient other;
  other.Get(server.Url("/other"));
  ASSERT_TRUE(PumpUntil([&] { return server.HeldCount() == 1; }));
  bool timer_fired = false;
  Timer due([&] { timer_fired = true; });
  // A period of 0 makes the timer due at once, so any run of the event loop inside SendSync would
  // fire it.
  due.SetPeriod(0);
  due.SetMode(Timer::Mode::Single);

  RecordingClient client;
  EXPECT_EQ(client.SendSync(server.Url("/sync"), 10), "sync body");
  EXPECT_FALSE(timer_fired);
  // The other reply may already lie in its socket, but its event must wait until the program
  // itself runs the loop.
  EXPECT_EQ(other.Events(), 0u);
  // Both were only waiting for the loop.
  ASSERT_TRUE(PumpUntil([&] { return timer_fired && other.Events() == 1; }));
  EXPECT_EQ(other.pages[0].body, "other body");
}

// The time-out counts in all: a server that trickles its reply, a byte
// now and then, holds the program no longer than one that goes quiet.
TEST(HttpClientTest, SendSyncGivesUpOnceItsTimeHasPassed) {
  // Forty bytes at 150 ms each take 6 seconds, far beyond the 1 second limit, although the
  // connection is never quiet for long.
  const std::string trickled(40, 'x');
  HttpTestServer server([&trickled](const HttpTestRequest& request) {
    if (request.target == "/held") return HttpTestReply::Hold();
    if (request.target == "/trickle") {
      HttpTestReply slow = Reply(200, trickled);
      slow.trickle = 150ms;  // six seconds for the whole body
      return slow;
    }
    HttpTestReply partial = Reply(200, "first half");
    // Announces 1000 bytes but sends only the 10 of "first half", so the client waits for the rest
    // until its time is up.
    partial.content_length = 1000;
    return partial;
  });
  const struct {
    std::string target;
    std::string expected;
    bool partOfItOnly;  // `expected` is the whole body, of which only a start arrives
  } cases[] = {{"/held", "", false}, {"/partial", "first half", false}, {"/trickle", trickled, true}};
  size_t dropped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RecordingClient client;
    const auto start = Clock::now();
    const std::string body = client.SendSync(server.Url(c.target), 1);
    const auto waited = Clock::now() - start;
    // How many bytes arrive in 1 second depends on timing, roughly six at 150 ms each. So the body
    // is checked to be a non-empty start of the whole, shorter than it.
    if (c.partOfItOnly) {
      EXPECT_FALSE(body.empty());
      EXPECT_LT(body.size(), c.expected.size());
      EXPECT_EQ(c.expected.compare(0, body.size(), body), 0) << body;
    } else {
      EXPECT_EQ(body, c.expected);
    }
    // The lower bound leaves a little slack under 1 second. The upper one lies below the 6 seconds
    // of the trickled reply, so waiting for all of it would fail.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 4s);
    EXPECT_EQ(client.ErrorCode(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(client.IsBusy());
    // All cases share one server, whose count of closed connections keeps growing. After each
    // time-out one more must be closed, since an unfinished reply leaves its connection unfit for
    // reuse.
    ++dropped;
    EXPECT_TRUE(PumpUntil([&] { return server.ConnectionsClosedByClient() == dropped; }));
  }
}

TEST(HttpClientTest, SendSyncFromInsideAnEventHandler) {
  HttpTestServer server([](const HttpTestRequest& request) { return Reply(200, request.target); });
  RecordingClient poller;
  RecordingClient getter;
  std::string answer;
  // Blocks inside the first client's event, while the loop is in the middle of delivering it, and
  // uses a second client for the call. The answer is in place before the event returns.
  poller.on_page = [&] { answer = getter.SendSync(server.Url("/action"), 30); };
  poller.Get(server.Url("/poll"));
  ASSERT_TRUE(PumpUntil([&] { return poller.Events() == 1; }));
  EXPECT_EQ(answer, "/action");
}

}  // namespace
}  // namespace rt
