#include "drivers/gatewaylink/controller_queue.h"

#include <exception>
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

  void Start() { Get(UrlOf(job_.request.request), queue_.requestTimeoutSeconds); }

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

bool ControllerQueue::HasRoomFor(const std::string& lane, size_t hostTextBytes) const {
  const size_t weight = WeightOf(hostTextBytes);
  if (waiting_.size() >= kMostRequestsWaiting || waitingBytes_ + weight > kMostBytesWaiting) return false;
  const auto found = laneLoads_.find(lane);
  if (found == laneLoads_.end()) return weight <= kMostBytesWaitingPerLane;
  return found->second.count < kMostWaitingPerLane && found->second.bytes + weight <= kMostBytesWaitingPerLane;
}

void ControllerQueue::Send(ControllerRequest request, ReplyHandler onReply) {
  if (!HasRoomFor(request.lane, request.hostTextBytes)) throw std::length_error("too many controller requests wait");
  waiting_.push_back({std::move(request), std::move(onReply)});
  Count(waiting_.back());
  Pump();
}

void ControllerQueue::Count(const Waiting& job) {
  LaneLoad& load = laneLoads_[job.request.lane];
  const size_t weight = WeightOf(job.request.hostTextBytes);
  ++load.count;
  load.bytes += weight;
  waitingBytes_ += weight;
  if (job.request.request.empty()) ++waitingWithNothingToSend_;
}

void ControllerQueue::Uncount(const Waiting& job) {
  const auto found = laneLoads_.find(job.request.lane);
  const size_t weight = WeightOf(job.request.hostTextBytes);
  waitingBytes_ -= weight;
  if (job.request.request.empty()) --waitingWithNothingToSend_;
  if (--found->second.count == 0) {
    laneLoads_.erase(found);
  } else {
    found->second.bytes -= weight;
  }
}

void ControllerQueue::Pump() {
  if (pumping_) {
    pumpAgain_ = true;
    return;
  }
  {
    // Marks the pump as running for as long as this call runs it.
    struct PumpingMark {
      bool& pumping;
      explicit PumpingMark(bool& flag) : pumping(flag) { pumping = true; }
      ~PumpingMark() { pumping = false; }
    } mark(pumping_);
    do {
      pumpAgain_ = false;
      // With every place out taken only a request with nothing to send
      // could start: a flood at a silent controller costs no walk.
      if (out_.size() >= kMostRequestsOut && waitingWithNothingToSend_ == 0) break;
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
        Uncount(job);
        Start(std::move(job));
        // A handler run meanwhile may have changed the list: start over.
        if (pumpAgain_) break;
      }
    } while (pumpAgain_);
  }
  // A handler's error reaches the driver's handler of unhandled errors
  // once everything that could go has gone.
  RethrowHandlerError();
}

void ControllerQueue::Start(Waiting job) {
  if (Ending()) return;
  if (job.request.request.empty()) {
    RunHandler(job.onReply, {});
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
  getter.StandStillWatch = QuillardSupport::HostWatchWhileBlocked();
  const std::string reply = getter.SendSync(UrlOf(job.request.request), requestTimeoutSeconds);
  if (getter.ErrorCode() == rt::kHttpReplyTooLarge) LogReplyTooLarge();
  if (Ending()) return;
  RunHandler(job.onReply, reply);
}

void ControllerQueue::Settle(const std::shared_ptr<Request>& request, const std::string& reply) {
  if (out_.erase(request.get()) == 0) return;
  if (!request->Of().lane.empty()) busyLanes_.erase(request->Of().lane);
  ReplyHandler handler = request->TakeHandler();
  if (!Ending() && handler) RunHandler(handler, reply);
  // The lane is free whatever the handler did: what waits behind goes out.
  Pump();
}

void ControllerQueue::RunHandler(const ReplyHandler& handler, const std::string& reply) {
  try {
    handler(reply);
  } catch (...) {
    if (!handlerError_) handlerError_ = std::current_exception();
  }
}

void ControllerQueue::RethrowHandlerError() {
  if (pumping_ || !handlerError_) return;
  std::rethrow_exception(std::exchange(handlerError_, nullptr));
}

}  // namespace vera

namespace vera {

std::string DeviceLane(int deviceId) { return "device " + std::to_string(deviceId); }

void SendForCommand(ControllerRequest request, ReplyHandler onReply) {
  if (!Globals::gVera) throw std::runtime_error("no controller object to send a request to");
  Globals::gVera->Requests->Send(std::move(request), std::move(onReply));
}

bool RoomForAnotherRequest(const std::string& lane, size_t hostTextBytes) {
  return Globals::gVera && Globals::gVera->Requests->HasRoomFor(lane, hostTextBytes);
}

}  // namespace vera
