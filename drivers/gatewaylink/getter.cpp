#include "drivers/gatewaylink/getter.h"

#include <map>
#include <stdexcept>

#include "drivers/gatewaylink/controller_login.h"
#include "drivers/gatewaylink/controller_requests.h"
#include "drivers/gatewaylink/ending.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/log_text.h"
#include "drivers/gatewaylink/vera.h"
#include "hostlink/quillard_support.h"
#include "runtime/http_reply_body.h"
#include "runtime/text.h"
#include "runtime/timer.h"

namespace {

constexpr int kRequestIdleTimeoutSeconds = 30;

// The request last sent in each lane, for as long as its sender runs.
std::map<std::string, const cGetter*> gLastInLane;

bool LaneAwaitsReply(const std::string& lane) {
  const auto found = gLastInLane.find(lane);
  return found != gLastInLane.end() && found->second->AwaitingReply();
}

// Holds the lane's next request back while the one sent before it in the
// lane waits for its reply. That one's own wait lies beneath this one and
// cannot notice a silent controller, so this wait is bounded by the same
// idle time.
void WaitForTheLane(const std::string& lane) {
  if (lane.empty() || !LaneAwaitsReply(lane)) return;
  bool waitedLongEnough = false;
  rt::Timer patience([&] { waitedLongEnough = true; });
  patience.SetRealTime(true);
  patience.SetPeriod(kRequestIdleTimeoutSeconds * 1000);
  patience.SetMode(rt::Timer::Mode::Single);
  QuillardSupport::DoEventsHoldingHostPackets(
      [&] { return waitedLongEnough || vera::Ending() || !LaneAwaitsReply(lane); });
}

// Makes `getter` its lane's last request while it is sent.
class LaneMark {
 public:
  LaneMark(const std::string& lane, const cGetter& getter) : lane_(lane), getter_(getter) {
    if (!lane_.empty()) gLastInLane[lane_] = &getter_;
  }
  ~LaneMark() {
    const auto found = gLastInLane.find(lane_);
    if (found != gLastInLane.end() && found->second == &getter_) gLastInLane.erase(found);
  }
  LaneMark(const LaneMark&) = delete;
  LaneMark& operator=(const LaneMark&) = delete;

 private:
  const std::string lane_;
  const cGetter& getter_;
};

}  // namespace

bool cGetter::Event_AuthenticationRequired(const std::string& /*realm*/, const rt::HttpHeaders& /*headers*/,
                                           std::string& name, std::string& password) {
  return vera::AnswerControllerLogin(name, password);
}

bool cGetter::GiveUp() const { return vera::Ending(); }

namespace vera {

std::string SendToController(const std::string& request, bool yieldToEventLoop, Repeat repeat,
                             const std::string& lane) {
  if (request.empty()) return {};
  if (!Globals::gVera) throw std::runtime_error("no controller object to send a request to");
  WaitForTheLane(lane);
  cGetter getter;
  const LaneMark mark(lane, getter);
  getter.YieldToEventLoop = yieldToEventLoop;
  getter.FreshConnection = repeat == Repeat::kMustNot;
  // A login given on the command line is answered inside the request, so
  // the request (and its lane) is not done until the controller's real
  // reply: a 401 carried out nothing yet.
  if (Globals::gVera->UsePassword) getter.AnswerLoginWith(Globals::gVera->UserID, Globals::gVera->Password);
  std::string reply = getter.SendSync(ControllerUrl(Globals::gVera->VeraAddress, Globals::gVera->VeraPort, request),
                                      kRequestIdleTimeoutSeconds);
  if (getter.ErrorCode() == rt::kHttpReplyTooLarge) LogReplyTooLarge();
  return reply;
}

void LogReplyTooLarge() {
  Globals::writelog(
      "the controller's reply was larger than " + std::to_string(rt::kLargestHttpReply) + " bytes and was dropped", 4);
}

bool TookTheJob(const std::string& reply) { return rt::InStr(reply, "JobID") > 0; }

void LogUnexpectedReply(const std::string& reply) { Globals::writelog("result=" + BodyForLog(rt::Trim(reply)), 4); }

void LogDebugLines(const HandlingClock& clock, const std::string& what, const std::string& reply) {
  Globals::writelog(clock.TookLine(what), 4);
  Globals::writelog("vera job reply was: " + BodyForLog(reply), 4);
}

}  // namespace vera
