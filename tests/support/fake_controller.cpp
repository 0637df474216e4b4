/*
 * Plays the controller in one of two modes: long polls take queued replies and actions a set
 * reply, or both work on a FakeHome whose state the actions change. Requests that pass the login
 * enter at Serve, which hands over to ServeHomeRequest once ServeHome has been called. mutex_
 * guards the request lists, the script and the default action reply; homeMutex_ guards the home,
 * its hold time, the action rules and the report. Where both are held, mutex_ is taken first.
 * Requests are recorded and announced before they are answered, which is what the WaitFor methods
 * build on.
 */
#include "tests/support/fake_controller.h"

#include <utility>

namespace testsupport {
namespace {

constexpr const char* kRealm = "controller";
constexpr const char* kNonce = "4fb0c3a1d2e95b7f";

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool IsLongPoll(const std::string& target) { return target.rfind("/data_request?id=sdata", 0) == 0; }

}  // namespace

FakeController::FakeController()
    : action_reply_(HttpTestReply::Json(200, "{\"u:SetTarget\": {\"JobID\": \"1\"}}")),
      server_([this](const HttpTestRequest& request) { return Serve(request); }) {}

// Ends serving while the mutexes, lists and home that Serve uses still exist.
FakeController::~FakeController() { server_.Stop(); }

void FakeController::QueuePollReply(HttpTestReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(std::move(reply));
}

void FakeController::QueuePollJson(std::string body, std::chrono::milliseconds delay) {
  HttpTestReply reply = HttpTestReply::Json(200, std::move(body));
  reply.delay = delay;
  QueuePollReply(std::move(reply));
}

void FakeController::RequireBasicLogin(const std::string& user, const std::string& password) {
  // Wraps Serve itself and not the handler now in place, so a later login demand does not stack on
  // an earlier one.
  server_.SetHandler(RequireBasic(kRealm, user, password, [this](const HttpTestRequest& r) { return Serve(r); }));
}

void FakeController::RequireDigestLogin(const std::string& user, const std::string& password) {
  server_.SetHandler(RequireDigest(kRealm, kNonce, user, password, [this](const HttpTestRequest& r) { return Serve(r); }));
}

void FakeController::SetActionReply(HttpTestReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  action_reply_ = std::move(reply);
}

HttpTestReply FakeController::Serve(const HttpTestRequest& request) {
  // Must come before the lock below, because ServeHomeRequest locks mutex_ itself.
  if (servingHome_) return ServeHomeRequest(request);
  std::lock_guard<std::mutex> lock(mutex_);
  const Request seen{request.target, std::chrono::steady_clock::now()};
  if (!IsLongPoll(request.target)) {
    actions_.push_back(seen);
    changed_.notify_all();
    // RuleFor takes homeMutex_ while mutex_ is held here. Code that holds homeMutex_ must
    // therefore not take mutex_, or two threads could block each other for good.
    if (const auto rule = RuleFor(request.target)) return *rule;
    return action_reply_;
  }
  polls_.push_back(seen);
  changed_.notify_all();
  // A poll held here is not answered by a reply queued later; that reply goes to the next poll to
  // arrive.
  if (script_.empty()) return HttpTestReply::Hold();
  HttpTestReply reply = std::move(script_.front());
  script_.pop_front();
  return reply;
}

// Locks homeMutex_, so it cannot be called with that mutex held; ServeHomeRequest goes through the
// rules itself for this reason. The reply is returned as a copy, since the list may grow once the
// lock is gone.
std::optional<HttpTestReply> FakeController::RuleFor(const std::string& target) const {
  std::lock_guard<std::mutex> lock(homeMutex_);
  for (const auto& [fragment, reply] : actionRules_) {
    if (target.find(fragment) != std::string::npos) return reply;
  }
  return std::nullopt;
}

size_t FakeController::HeldActionCount() const {
  return server_.HeldCount([](const std::string& target) { return !IsLongPoll(target); });
}

std::vector<FakeController::Request> FakeController::PollRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return polls_;
}

std::vector<FakeController::Request> FakeController::ActionRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return actions_;
}

bool FakeController::WaitForPolls(size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor(polls_, count, timeout);
}

bool FakeController::WaitForActions(size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor(actions_, count, timeout);
}

// `list` is one of the guarded vectors and is read only under the lock. The count is a total since
// construction, not a number of new requests: after three polls, waiting for one more means asking
// for 4. A total already reached returns true at once, and a time-out returns false.
bool FakeController::WaitFor(const std::vector<Request>& list, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return list.size() >= count; });
}

void FakeController::ServeHome(FakeHome home, std::chrono::milliseconds hold) {
  {
    std::lock_guard<std::mutex> lock(homeMutex_);
    home_ = std::move(home);
    hold_ = hold;
  }
  // Set only after the home is stored, so a request that sees the flag also finds the home.
  servingHome_ = true;
}

// `change` runs under homeMutex_, so it must not call Home() or other methods that lock it.
// Without a served home it is not called at all.
void FakeController::ChangeHome(const std::function<void(FakeHome&)>& change) {
  {
    std::lock_guard<std::mutex> lock(homeMutex_);
    if (home_) change(*home_);
  }
  homeChanged_.notify_all();
}

FakeHome FakeController::Home() const {
  std::lock_guard<std::mutex> lock(homeMutex_);
  return home_.value_or(FakeHome());
}

void FakeController::SetActionReport(ActionReport report) {
  std::lock_guard<std::mutex> lock(homeMutex_);
  actionReport_ = std::move(report);
}

void FakeController::SetActionReplyFor(std::string fragment, HttpTestReply reply) {
  std::lock_guard<std::mutex> lock(homeMutex_);
  actionRules_.emplace_back(std::move(fragment), std::move(reply));
}

// Records the request under mutex_ and lets go before taking homeMutex_. A long poll may stay here
// for the whole hold time, and tests must still be able to read the request lists meanwhile. The
// wait itself releases homeMutex_, which lets an action on another thread change the home and wake
// the poll.
HttpTestReply FakeController::ServeHomeRequest(const HttpTestRequest& request) {
  const bool poll = IsLongPoll(request.target);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (poll ? polls_ : actions_).push_back(Request{request.target, std::chrono::steady_clock::now()});
  }
  changed_.notify_all();

  std::unique_lock<std::mutex> lock(homeMutex_);
  if (!home_) return HttpTestReply::Json(503, "{}");
  if (poll) {
    const auto parameters = QueryParameters(request.target);
    // A missing parameter counts as an empty string.
    const std::string loadTime = parameters.count("loadtime") ? parameters.at("loadtime") : "";
    const std::string dataVersion = parameters.count("dataversion") ? parameters.at("dataversion") : "";
    // Bounded, so that stopping the server never waits long for this thread.
    homeChanged_.wait_for(lock, hold_, [&] { return home_->HasNewsSince(loadTime, dataVersion); });
    return HttpTestReply::Json(200, home_->PollReply(loadTime, dataVersion));
  }
  // Checked before Apply, so a request that matches a rule neither changes the home nor reaches
  // the report.
  for (const auto& [fragment, reply] : actionRules_) {
    if (request.target.find(fragment) != std::string::npos) return reply;
  }
  const FakeHome::Outcome outcome = home_->Apply(request.target);
  // Copies the report and unlocks before calling it, so the callback may use Home() or
  // ChangeHome(). Several server threads can be in the callback at once, so it must guard its own
  // data.
  const ActionReport report = actionReport_;
  lock.unlock();
  // Wakes the waiting polls before this action is answered, so a client may learn of the change
  // from its poll first.
  if (!outcome.change.empty()) homeChanged_.notify_all();
  if (report) report(request.target, outcome.change);
  return HttpTestReply::Json(outcome.status, outcome.body);
}

}  // namespace testsupport
