// The controller requests of host commands, each a transaction that the
// event loop completes: a command starts its request and returns at once,
// and the request's reply runs the rest of the command (its log lines, its
// acknowledgement). No request waits inside another one.
//
// Each device and each scene is a lane: its requests reach the controller
// one at a time, in the order the host sent the commands, the next going
// out once the one before has its reply (or has failed, or has kept the
// controller silent for the idle time). Requests of other lanes go out
// beside it at once, up to kMostRequestsOut together; beyond that they wait
// their turn in order. A controller that is slow for one device thus holds
// up only that device's commands.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "drivers/gatewaylink/getter.h"

namespace vera {

// What a command does with the controller's reply: the body as received,
// empty when nothing arrived, the connection failed or no request was due.
using ReplyHandler = std::function<void(const std::string& reply)>;

struct ControllerRequest {
  // The path and parameters after the controller's address; empty sends
  // nothing (the reply is then empty at once).
  std::string request;
  // The device or scene the request belongs to.
  std::string lane;
  Repeat repeat = Repeat::kHarmless;
  // The rename's request: once its turn comes, the driver stands still
  // until the reply (no host packet, poll reply or timer is handled; a
  // quit, a ping or the host's loss still ends the driver at once).
  bool standStill = false;
};

class ControllerQueue {
 public:
  // Requests out at the controller at once, whatever their lanes.
  static constexpr size_t kMostRequestsOut = 16;
  // Requests that may wait for their turn; a command beyond that is
  // refused, so that a host flooding a silent controller cannot grow the
  // driver without end.
  static constexpr size_t kMostRequestsWaiting = 4096;

  ControllerQueue();
  ~ControllerQueue();
  ControllerQueue(const ControllerQueue&) = delete;
  ControllerQueue& operator=(const ControllerQueue&) = delete;

  // Whether another request can be taken.
  bool HasRoom() const { return waiting_.size() < kMostRequestsWaiting; }

  // Takes the request; `onReply` runs from the event loop once it has its
  // reply (at once, before this returns, when nothing is to be sent and
  // nothing of its lane waits before it). Once the driver is ending nothing
  // more is sent and no handler runs. Throws std::length_error when there
  // is no room.
  void Send(ControllerRequest request, ReplyHandler onReply);

  // Requests out at the controller and waiting, for tests.
  size_t OutCount() const { return out_.size(); }
  size_t WaitingCount() const { return waiting_.size(); }

 private:
  class Request;
  struct Waiting {
    ControllerRequest request;
    ReplyHandler onReply;
  };

  // Sends what may go now, in order; safe to re-enter from a handler.
  void Pump();
  void Start(Waiting job);
  void Settle(const std::shared_ptr<Request>& request, const std::string& reply);
  void RunStandingStill(Waiting job);

  std::deque<Waiting> waiting_;
  std::set<std::string> busyLanes_;
  std::map<const Request*, std::shared_ptr<Request>> out_;
  bool pumping_ = false;
  bool pumpAgain_ = false;
};

}  // namespace vera

namespace vera {

// The lane of a device's requests.
std::string DeviceLane(int deviceId);

// Sends through the controller object's queue (see ControllerQueue::Send).
// Throws std::runtime_error when there is no controller object.
void SendForCommand(ControllerRequest request, ReplyHandler onReply);

// Whether the controller object's queue can take another request.
bool RoomForAnotherRequest();

}  // namespace vera
