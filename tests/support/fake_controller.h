// A stand-in for the home-automation controller in tests of the gatewaylink
// driver, on top of HttpTestServer (127.0.0.1, ephemeral port).
//
// Long-poll requests ("/data_request?id=sdata...") take the scripted replies
// in order, one per request; once the script is used up, further requests
// are held open like a controller with nothing new to tell. Every other
// "/data_request" (the device, scene and rename actions) is recorded and
// answered with the action reply. A login, Basic or Digest, can be demanded
// of every request. Requests are recorded only once they got past the login.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_home.h"
#include "tests/support/http_test_server.h"

namespace testsupport {

class FakeController {
 public:
  struct Request {
    std::string target;
    std::chrono::steady_clock::time_point arrived;
  };

  FakeController();
  ~FakeController();
  FakeController(const FakeController&) = delete;
  FakeController& operator=(const FakeController&) = delete;

  bool IsListening() const { return server_.IsListening(); }
  int Port() const { return server_.Port(); }

  // Adds a reply to the long-poll script.
  void QueuePollReply(HttpTestReply reply);
  // A 200 reply with a JSON body, optionally after a delay.
  void QueuePollJson(std::string body, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Answers held long polls with nothing (closing them).
  void ReleaseHeld() { server_.ReleaseHeld(); }
  size_t HeldCount() const { return server_.HeldCount(); }
  // The action requests held now (a held long poll is not one of them).
  size_t HeldActionCount() const;

  // Demands a login of every request from now on.
  void RequireBasicLogin(const std::string& user, const std::string& password);
  void RequireDigestLogin(const std::string& user, const std::string& password);

  // The reply to every action request (default: 200 with a job id).
  void SetActionReply(HttpTestReply reply);

  std::vector<Request> PollRequests() const;
  std::vector<Request> ActionRequests() const;

  bool WaitForPolls(size_t count, std::chrono::milliseconds timeout = 5s) const;
  bool WaitForActions(size_t count, std::chrono::milliseconds timeout = 5s) const;

  // Stops serving; held requests end without an answer.
  void Stop() { server_.Stop(); }

  // --- A controller with state: the commands tests and the demo ---
  // From now on long polls are answered from `home` instead of the script:
  // a request that is behind gets what changed at once, one that is up to
  // date waits up to `hold` for a change and then gets a reply with nothing
  // new. Action requests change the home.
  void ServeHome(FakeHome home, std::chrono::milliseconds hold = std::chrono::milliseconds(1000));
  // Changes the home as if at a device; a waiting long poll reports it.
  void ChangeHome(const std::function<void(FakeHome&)>& change);
  FakeHome Home() const;
  // Called on a server thread for each action request the home took, with
  // its target and a line for people about the change it made (empty when
  // it changed nothing), before the request is answered.
  using ActionReport = std::function<void(const std::string& target, const std::string& change)>;
  void SetActionReport(ActionReport report);
  // Action requests whose target contains `fragment` get `reply` (and leave
  // a served home as it is). The first rule set that matches wins.
  void SetActionReplyFor(std::string fragment, HttpTestReply reply);

  // Every request that reached the server, a refused login's among them.
  std::vector<HttpTestRequest> AllRequests() const { return server_.Requests(); }
  size_t ConnectionsAccepted() const { return server_.ConnectionsAccepted(); }

 private:
  HttpTestReply Serve(const HttpTestRequest& request);
  bool WaitFor(const std::vector<Request>& list, size_t count, std::chrono::milliseconds timeout) const;
  // The reply of the first action rule whose fragment `target` holds.
  std::optional<HttpTestReply> RuleFor(const std::string& target) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<HttpTestReply> script_;
  HttpTestReply action_reply_;
  std::vector<Request> polls_;
  std::vector<Request> actions_;

  HttpTestReply ServeHomeRequest(const HttpTestRequest& request);
  std::atomic<bool> servingHome_{false};
  mutable std::mutex homeMutex_;
  std::condition_variable homeChanged_;
  std::optional<FakeHome> home_;
  std::chrono::milliseconds hold_{1000};
  std::vector<std::pair<std::string, HttpTestReply>> actionRules_;
  ActionReport actionReport_;

  HttpTestServer server_;
};

}  // namespace testsupport
