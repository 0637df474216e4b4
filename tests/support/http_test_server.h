// A scripted HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients.
//
// It listens on an ephemeral port; a background thread accepts connections
// and each connection gets a thread of its own that reads requests (request
// line, headers, body by Content-Length), records them and asks the test's
// handler for the reply. Connections are kept alive between requests unless
// the client asks to close. A reply may also hold the request unanswered,
// close the connection without answering, or wait before answering. Replies
// set for a single method and target, and a switch that holds every request,
// stand in front of the handler.
//
// The handler runs on the connection threads, possibly on several at once,
// so it must be thread-safe and must return; everything else here may be
// called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

struct HttpTestHeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct HttpTestRequest {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string, HttpTestHeaderLess> headers;
  std::string body;
  int connection = 0;  // which accepted connection carried it, from 1

  // The header's value, "" when absent.
  std::string Header(const std::string& name) const;
};

struct HttpTestReply {
  enum class Kind {
    kAnswer,  // send the reply
    kHold,    // answer nothing until released or the server stops
    kClose,   // close the connection without answering
  };

  Kind kind = Kind::kAnswer;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Announced instead of the body's size; a larger value leaves the reply
  // unfinished, and the connection is then held like kHold.
  std::optional<size_t> content_length;
  // With a content_length beyond the body: the connection is closed after
  // the body, a reply cut short, instead of held.
  bool close_short = false;
  // Waited before answering (or holding, or closing).
  std::chrono::milliseconds delay{0};
  // When set, the body goes out one byte at a time, this long before each.
  std::chrono::milliseconds trickle{0};
  // For kHold: the reply sent when released; without one the connection is
  // closed on release.
  std::shared_ptr<const HttpTestReply> on_release;

  static HttpTestReply Text(int status, std::string body);
  static HttpTestReply Json(int status, std::string body);
  static HttpTestReply Hold();
  static HttpTestReply HoldThenAnswer(HttpTestReply answer);
  static HttpTestReply Close();
};

// The short names, for tests that write them often.
using HttpRequest = HttpTestRequest;
using HttpReply = HttpTestReply;

class HttpTestServer {
 public:
  using Handler = std::function<HttpTestReply(const HttpTestRequest&)>;

  // Without a handler every request gets 200 with an empty body.
  explicit HttpTestServer(Handler handler = {});
  // Listens on this port instead of an ephemeral one, so that a server that
  // stopped can come back where its clients look for it. IsListening() is
  // false when the port is taken.
  HttpTestServer(Handler handler, int port);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool IsListening() const { return listener_.valid(); }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `target`.
  std::string Url(std::string_view target) const;

  void SetHandler(Handler handler);
  // Requests of exactly this method and target get `reply` from now on
  // instead of the handler's answer; a later call for the same pair
  // replaces it.
  void SetReplyFor(std::string method, std::string target, HttpTestReply reply);
  // From now on every request is held, whatever the handler or a reply set
  // for its target would give.
  void HoldEverything();

  // Every request received so far, in arrival order.
  std::vector<HttpTestRequest> Requests() const;
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = 5s) const;
  // Waits until `done(requests so far)` holds; false at the time-out. `done`
  // runs under the server's lock and must not call back into the server.
  bool WaitForRequests(const std::function<bool(const std::vector<HttpTestRequest>&)>& done,
                       std::chrono::milliseconds timeout = 5s) const;
  // The first request that matches, once there is one; nullopt at the
  // time-out. `match` runs under the server's lock.
  std::optional<HttpTestRequest> WaitForRequest(const std::function<bool(const HttpTestRequest&)>& match,
                                                std::chrono::milliseconds timeout = 5s) const;

  // Requests held and not yet released, and releasing them (requests held
  // later stay held until the next release). A released request no longer
  // counts from the moment of its release.
  size_t HeldCount() const;
  // The held requests whose target `match` accepts (`match` runs under the
  // server's lock): a test waiting for its own requests to be held is not
  // misled by another one held beside them, such as a long poll.
  size_t HeldCount(const std::function<bool(const std::string& target)>& match) const;
  void ReleaseHeld();
  // Waits until at least `count` requests are held at once.
  bool WaitForHeld(size_t count, std::chrono::milliseconds timeout = 5s) const;

  size_t ConnectionsAccepted() const;
  // Connections the client closed first: it went away or dropped a request.
  size_t ConnectionsClosedByClient() const;

  // Closes the listener and every connection, and joins the threads. Held
  // requests end without an answer.
  void Stop();

 private:
  enum class HoldEnd { kReleased, kStopped, kClientClosed };

  void AcceptLoop();
  void Serve(UniqueFd connection, int number);
  std::optional<HttpTestRequest> ReadRequest(int fd, std::string& buffer, bool& client_closed);
  HoldEnd HoldConnection(int fd, const std::string& target);
  // Writes the reply's head and body (trickled when it says so); false when
  // the client is gone or the server stops.
  bool WriteReply(int fd, const HttpTestReply& reply);
  bool Pause(std::chrono::milliseconds delay);
  bool Stopping() const;
  // The reply that stands in front of the handler's, if any; mutex_ held.
  std::optional<HttpTestReply> StandingReply(const HttpTestRequest& request) const;

  UniqueFd listener_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Handler handler_;
  std::map<std::pair<std::string, std::string>, HttpTestReply> replies_;  // by method and target
  bool hold_everything_ = false;
  std::vector<HttpTestRequest> requests_;
  bool stopping_ = false;
  std::uint64_t release_generation_ = 0;
  // The targets of the requests held now, one entry a hold.
  std::multiset<std::string> held_;
  size_t accepted_ = 0;
  size_t closed_by_client_ = 0;

  std::thread acceptor_;
  std::vector<std::thread> connections_;  // guarded by mutex_
};

// --- Authentication helpers -------------------------------------------------

std::string Base64Encode(std::string_view bytes);
// MD5 of `bytes` (RFC 1321) as 32 lower-case hex digits.
std::string Md5Hex(std::string_view bytes);

// A 401 reply demanding Basic authentication in `realm`.
HttpTestReply BasicChallenge(const std::string& realm);
// The request carries "Authorization: Basic base64(user:password)".
bool HasBasicCredentials(const HttpTestRequest& request, const std::string& user, const std::string& password);

// A 401 reply demanding Digest authentication (MD5, qop "auth").
HttpTestReply DigestChallenge(const std::string& realm, const std::string& nonce);
// The request carries a Digest answer to that challenge, computed with
// `user` and `password` for this request's method and target.
bool HasDigestCredentials(const HttpTestRequest& request, const std::string& realm, const std::string& nonce,
                          const std::string& user, const std::string& password);

// Handlers that let a request through to `inner` only with the right
// credentials and answer the challenge otherwise.
HttpTestServer::Handler RequireBasic(std::string realm, std::string user, std::string password,
                                     HttpTestServer::Handler inner);
HttpTestServer::Handler RequireDigest(std::string realm, std::string nonce, std::string user, std::string password,
                                      HttpTestServer::Handler inner);

}  // namespace testsupport
