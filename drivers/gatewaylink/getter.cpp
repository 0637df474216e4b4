/*
 * Answers a command request's login demand and quit check from driver-wide state, and words
 * controller replies as level-4 log lines.
 */
#include "drivers/gatewaylink/getter.h"

#include "drivers/gatewaylink/controller_login.h"
#include "drivers/gatewaylink/ending.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/log_text.h"
#include "runtime/http_reply_body.h"
#include "runtime/text.h"

bool cGetter::Event_AuthenticationRequired(const std::string& /*realm*/, const rt::HttpHeaders& /*headers*/,
                                           std::string& name, std::string& password) {
  return vera::AnswerControllerLogin(name, password);
}

bool cGetter::GiveUp() const { return vera::Ending(); }

namespace vera {

void LogReplyTooLarge() {
  Globals::writelog(
      "the controller's reply was larger than " + std::to_string(rt::kLargestHttpReply) + " bytes and was dropped", 4);
}

// InStr counts from 1 and gives 0 for no match, so a reply that begins with "JobID" passes as
// well.
bool TookTheJob(const std::string& reply) { return rt::InStr(reply, "JobID") > 0; }

// Trimming comes before the cut, so blanks around the body use up none of the bytes the line may
// show.
void LogUnexpectedReply(const std::string& reply) { Globals::writelog("result=" + BodyForLog(rt::Trim(reply)), 4); }

void LogDebugLines(const HandlingClock& clock, const std::string& what, const std::string& reply) {
  Globals::writelog(clock.TookLine(what), 4);
  Globals::writelog("vera job reply was: " + BodyForLog(reply), 4);
}

}  // namespace vera
