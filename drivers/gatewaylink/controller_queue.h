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
//
// Waiting requests are bounded per lane and in all, by count and by bytes:
// a lane whose controller never answers fills only its own bound, so a
// backlog of one device never refuses another device's command.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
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
  // Bytes of host text the request and its handler keep (a rename's name,
  // raw and encoded, and the packet id its acknowledgement echoes, which the
  // host may make as long as it likes); an action's own text is short and
  // bounded.
  size_t hostTextBytes = 0;
};

class ControllerQueue {
 public:
  // Requests out at the controller at once, whatever their lanes.
  static constexpr size_t kMostRequestsOut = 16;
  // Requests that may wait for their turn, in one lane and in all; a
  // command beyond either is refused, so that a host flooding a silent
  // controller cannot grow the driver without end. The totals are well
  // above one lane's, so one full lane leaves room for every other.
  static constexpr size_t kMostWaitingPerLane = 256;
  static constexpr size_t kMostRequestsWaiting = 4096;
  // What a waiting request weighs besides its host text: an action's
  // request, its reply handler and its place in line.
  static constexpr size_t kBytesPerRequest = 512;
  static constexpr size_t kMostBytesWaitingPerLane = size_t{1} << 20;
  static constexpr size_t kMostBytesWaiting = size_t{16} << 20;

  // How long a request may keep the controller silent: one out beside
  // others is given up once nothing more arrives for this long; the rename,
  // which stands the driver still, once this long has passed in all. Tests
  // shorten it rather than wait.
  int requestTimeoutSeconds = 30;

  ControllerQueue();
  ~ControllerQueue();
  ControllerQueue(const ControllerQueue&) = delete;
  ControllerQueue& operator=(const ControllerQueue&) = delete;

  // Whether a request of `lane` keeping `hostTextBytes` can be taken.
  bool HasRoomFor(const std::string& lane, size_t hostTextBytes) const;

  // Takes the request; `onReply` runs from the event loop once it has its
  // reply (at once, before this returns, when nothing is to be sent and
  // nothing of its lane waits before it). Once the driver is ending nothing
  // more is sent and no handler runs. Throws std::length_error when there
  // is no room. A handler that throws leaves the queue going: what waits
  // behind it is sent, and the error then reaches the caller (or the
  // event loop's handler of unhandled errors).
  void Send(ControllerRequest request, ReplyHandler onReply);

  // Requests out at the controller and waiting, for tests.
  size_t OutCount() const { return out_.size(); }
  size_t WaitingCount() const { return waiting_.size(); }
  size_t WaitingBytes() const { return waitingBytes_; }

 private:
  class Request;
  struct Waiting {
    ControllerRequest request;
    ReplyHandler onReply;
  };
  struct LaneLoad {
    size_t count = 0;
    size_t bytes = 0;
  };

  static size_t WeightOf(size_t hostTextBytes) { return kBytesPerRequest + hostTextBytes; }
  void Count(const Waiting& job);
  void Uncount(const Waiting& job);
  // Sends what may go now, in order; safe to re-enter from a handler.
  void Pump();
  void Start(Waiting job);
  void Settle(const std::shared_ptr<Request>& request, const std::string& reply);
  void RunStandingStill(Waiting job);
  // Runs a reply handler; its error is kept for after the pump.
  void RunHandler(const ReplyHandler& handler, const std::string& reply);
  void RethrowHandlerError();

  std::deque<Waiting> waiting_;
  std::map<std::string, LaneLoad> laneLoads_;
  size_t waitingBytes_ = 0;
  size_t waitingWithNothingToSend_ = 0;
  std::exception_ptr handlerError_;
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

// Whether the controller object's queue can take another request of
// `lane` keeping `hostTextBytes` (see ControllerRequest).
bool RoomForAnotherRequest(const std::string& lane, size_t hostTextBytes = 0);

}  // namespace vera
