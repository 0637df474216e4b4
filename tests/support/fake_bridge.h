// A lighting bridge reached over HTTP, for tests of the drivers that talk to
// one. Two layers:
//   - ScriptedHttpServer: a tiny HTTP/1.1 server on 127.0.0.1 with its own
//     thread. It reads each request (request line, headers, a body framed by
//     Content-Length), records it, and asks a handler what to answer: a
//     status, headers and a body, or "hold" (keep the connection open and
//     never answer). One request per connection; every answer closes it.
//     Nothing in it knows about bridges, so any fake HTTP device can use it.
//   - FakeBridge: scripted lights behind the bridge's REST paths
//     (/api/<user>, /api/<user>/lights, /api/<user>/lights/<n>,
//     PUT /api/<user>/lights/<n>/state), with overrides for single paths and
//     a switch that makes it hold every request.
//
// Tests wait for requests with a deadline; nothing here sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

struct HttpRequest {
  std::string method;
  std::string target;   // as on the request line: path and query
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The request line and headers exactly as received.
  std::string head;

  // Value of the first header with this name (any case); "" when absent.
  std::string Header(std::string_view name) const;
};

struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Accept the request and never answer it.
  bool hold = false;

  static HttpAnswer Json(std::string body, int status = 200);
  static HttpAnswer Status(int status, std::string body = "");
  static HttpAnswer Hold();
};

class ScriptedHttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  // Starts listening on an ephemeral port of 127.0.0.1 and serving at once.
  // The handler runs on the server's thread.
  explicit ScriptedHttpServer(Handler handler);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  bool IsListening() const { return listener_.valid(); }
  int Port() const { return port_; }

  // Every complete request so far, in arrival order.
  std::vector<HttpRequest> Requests();
  // How many requests were answered with "hold".
  size_t HeldCount();
  // Waits until at least `count` requests are being held.
  bool WaitForHeld(size_t count, std::chrono::milliseconds timeout = 5s);
  // Waits until `done(requests so far)` holds; false at the time-out. `done`
  // runs under the server's lock and must not call back into the server.
  bool WaitForRequests(const std::function<bool(const std::vector<HttpRequest>&)>& done,
                       std::chrono::milliseconds timeout = 5s);
  // Waits for a request that matches and answers the first one.
  std::optional<HttpRequest> WaitForRequest(const std::function<bool(const HttpRequest&)>& match,
                                            std::chrono::milliseconds timeout = 5s);

 private:
  struct Connection;

  void Serve();
  // Reads what the connection has; false when it should be dropped.
  bool ReadFrom(Connection& connection);
  // Answers every complete request in the connection's buffer; false when
  // the connection is done.
  bool Answer(Connection& connection);

  Handler handler_;
  UniqueFd listener_;
  int port_ = 0;
  UniqueFd wake_read_;
  UniqueFd wake_write_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HttpRequest> requests_;
  size_t held_ = 0;

  std::thread thread_;
};

class FakeBridge {
 public:
  explicit FakeBridge(std::string user = "pnx-test-user-0001");

  int Port() const { return server_.Port(); }
  const std::string& User() const { return user_; }
  // "/api/<user>" followed by `tail`.
  std::string Path(const std::string& tail = "") const { return "/api/" + user_ + tail; }

  // A light's JSON object, as text; replaces an earlier one of that number.
  void SetLight(int number, std::string json);
  void RemoveLight(int number);
  // The ZigBee channel of the bridge's config; nullopt leaves it out.
  void SetZigbeeChannel(std::optional<int> channel);
  // Leaves the whole "config" member out of the bridge state.
  void OmitConfig();

  // Answers requests of this method and path with `answer` from now on,
  // instead of what the scripted lights would give.
  void Script(const std::string& method, const std::string& path, HttpAnswer answer);
  // From now on every request is accepted and never answered.
  void HoldEverything();

  // A bridge error array of one error.
  static std::string ErrorArray(int type, const std::string& address, const std::string& description);

  ScriptedHttpServer& Server() { return server_; }

 private:
  HttpAnswer Handle(const HttpRequest& request);
  HttpAnswer HandleForUser(const HttpRequest& request, const std::string& tail);
  std::string LightsObject() const;
  std::string FullState() const;

  std::string user_;
  std::mutex mutex_;
  std::map<int, std::string> lights_;
  std::optional<int> zigbee_channel_ = 15;
  bool has_config_ = true;
  bool hold_ = false;
  std::map<std::pair<std::string, std::string>, HttpAnswer> scripted_;
  // Last member: the server's thread calls Handle, so it must start after
  // (and stop before) everything above.
  ScriptedHttpServer server_;
};

}  // namespace testsupport
