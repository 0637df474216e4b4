#include "drivers/gatewaylink/controller_queue.h"

#include <stdexcept>
#include <utility>

#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/ending.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/vera.h"
#include "hostlink/quillard_support.h"
#include "runtime/http_reply_body.h"

namespace vera {
namespace {

constexpr int kRequestIdleTimeoutSeconds = 30;

std::string UrlOf(const std::string& request) {
  if (!Globals::gVera) throw std::runtime_error("no controller object to send a request to");
  return ControllerUrl(Globals::gVera->VeraAddress, Globals::gVera->VeraPort, request);
}

// Sets `getter` up as every controller request is: a login from the
// command line is answered inside the request, so the request (and its
// lane) is not done until the controller's real reply: a 401 carried out
// nothing yet.
void Prepare(cGetter& getter, Repeat repeat) {
  getter.FreshConnection = repeat == Repeat::kMustNot;
  if (Globals::gVera && Globals::gVera->UsePassword) {
    getter.AnswerLoginWith(Globals::gVera->UserID, Globals::gVera->Password);
  }
}

}  // namespace

// One request out at the controller; its events settle it.
class ControllerQueue::Request : public cGetter, public std::enable_shared_from_this<Request> {
 public:
  Request(ControllerQueue& queue, Waiting job) : queue_(queue), job_(std::move(job)) {
    Prepare(*this, job_.request.repeat);
  }

  const ControllerRequest& Of() const { return job_.request; }
  ReplyHandler TakeHandler() { return std::move(job_.onReply); }

  void Start() { Get(UrlOf(job_.request.request), kRequestIdleTimeoutSeconds); }

 protected:
  void Event_PageReceived(const std::string& /*url*/, int /*httpStatus*/, const rt::HttpHeaders& /*headers*/,
                          const std::string& content) override {
    queue_.Settle(shared_from_this(), content);
  }
  void Event_Error(int code) override {
    if (code == rt::kHttpReplyTooLarge) LogReplyTooLarge();
    queue_.Settle(shared_from_this(), {});
  }
  // What arrived before the controller went quiet is the answer.
  void Event_Stalled(const std::string& receivedSoFar) override { queue_.Settle(shared_from_this(), receivedSoFar); }

 private:
  ControllerQueue& queue_;
  Waiting job_;
};

ControllerQueue::ControllerQueue() = default;

ControllerQueue::~ControllerQueue() {
  // Requests still out are dropped without their handlers.
  for (auto& entry : out_) entry.second->Disconnect();
}

void ControllerQueue::Send(ControllerRequest request, ReplyHandler onReply) {
  if (!HasRoom()) throw std::length_error("too many controller requests wait");
  waiting_.push_back({std::move(request), std::move(onReply)});
  Pump();
}

void ControllerQueue::Pump() {
  if (pumping_) {
    pumpAgain_ = true;
    return;
  }
  // A handler that throws (its error reaches the driver's handler of
  // unhandled errors) must not leave the queue thinking it still pumps.
  struct PumpingMark {
    bool& pumping;
    explicit PumpingMark(bool& flag) : pumping(flag) { pumping = true; }
    ~PumpingMark() { pumping = false; }
  } mark(pumping_);
  do {
    pumpAgain_ = false;
    // Lanes passed over in this round: a later request of such a lane must
    // not overtake the one that waits before it.
    std::set<std::string> heldLanes;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      const std::string& lane = it->request.lane;
      const bool laneFree = lane.empty() || (busyLanes_.count(lane) == 0 && heldLanes.count(lane) == 0);
      const bool sends = !it->request.request.empty();
      if (!laneFree || (sends && out_.size() >= kMostRequestsOut)) {
        if (!lane.empty()) heldLanes.insert(lane);
        ++it;
        continue;
      }
      Waiting job = std::move(*it);
      it = waiting_.erase(it);
      Start(std::move(job));
      // A handler run meanwhile may have changed the list: start over.
      if (pumpAgain_) break;
    }
  } while (pumpAgain_);
}

void ControllerQueue::Start(Waiting job) {
  if (Ending()) return;
  if (job.request.request.empty()) {
    job.onReply({});
    return;
  }
  if (job.request.standStill) {
    RunStandingStill(std::move(job));
    return;
  }
  auto request = std::make_shared<Request>(*this, std::move(job));
  if (!request->Of().lane.empty()) busyLanes_.insert(request->Of().lane);
  out_.emplace(request.get(), request);
  request->Start();
}

void ControllerQueue::RunStandingStill(Waiting job) {
  cGetter getter;
  Prepare(getter, job.request.repeat);
  getter.YieldToEventLoop = false;
  getter.StandStillWatch = QuillardSupport::HostWatchWhileBlocked();
  const std::string reply = getter.SendSync(UrlOf(job.request.request), kRequestIdleTimeoutSeconds);
  if (getter.ErrorCode() == rt::kHttpReplyTooLarge) LogReplyTooLarge();
  if (Ending()) return;
  job.onReply(reply);
}

void ControllerQueue::Settle(const std::shared_ptr<Request>& request, const std::string& reply) {
  if (out_.erase(request.get()) == 0) return;
  if (!request->Of().lane.empty()) busyLanes_.erase(request->Of().lane);
  ReplyHandler handler = request->TakeHandler();
  if (!Ending() && handler) {
    try {
      handler(reply);
    } catch (...) {
      // The lane is free all the same: what waits behind goes out.
      Pump();
      throw;
    }
  }
  Pump();
}

}  // namespace vera

namespace vera {

std::string DeviceLane(int deviceId) { return "device " + std::to_string(deviceId); }

void SendForCommand(ControllerRequest request, ReplyHandler onReply) {
  if (!Globals::gVera) throw std::runtime_error("no controller object to send a request to");
  Globals::gVera->Requests->Send(std::move(request), std::move(onReply));
}

bool RoomForAnotherRequest() { return Globals::gVera && Globals::gVera->Requests->HasRoom(); }

}  // namespace vera
