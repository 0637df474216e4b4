#include "drivers/gatewaylink/device_poller.h"

#include <chrono>

#include "drivers/gatewaylink/controller_login.h"
#include "drivers/gatewaylink/ending.h"
#include "drivers/gatewaylink/getter.h"
#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/log_text.h"
#include "drivers/gatewaylink/poll_request.h"
#include "drivers/gatewaylink/vera.h"
#include "runtime/http_reply_body.h"
#include "runtime/json.h"

namespace {

// The members of a reply that the driver reads; the rest of a large
// installation's reply (rooms, sections and the like) is read past
// without being kept.
bool ReadFromPollReply(const std::vector<std::string>& path) {
  if (path.size() != 1) return true;
  static const char* const kRead[] = {"version", "model", "categories", "devices", "scenes", "dataversion", "loadtime"};
  for (const char* key : kRead) {
    if (path[0] == key) return true;
  }
  return false;
}

double MicrosecondCounter() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

}  // namespace

// The pauses are a second or two: they count real time, so a test that
// holds the loop's clock to drive the 90-second watchdog by hand still sees
// them pass.
cDevicePoller::cDevicePoller() {
  nextRequest_.SetRealTime(true);
  // A poll that the controller drops unanswered is an error that backs off
  // for a second; on a kept connection libcurl would send it again at once.
  FreshConnection = true;
}

void cDevicePoller::Begin() {
  // A driver that is ending asks nothing more: otherwise an unreachable
  // controller would keep it busy with one-second back-offs while it drains.
  nextRequest_.SetMode(rt::Timer::Mode::Off);
  if (vera::Ending()) {
    if (MyTimeoutTimer) MyTimeoutTimer->SetMode(rt::Timer::Mode::Off);
    return;
  }
  if (!MyTimeoutTimer) {
    MyTimeoutTimer = std::make_unique<cPollingTimer>();
    MyTimeoutTimer->parentDevice = this;
    MyTimeoutTimer->SetPeriod(kWatchdogMs);
  }
  // Every request restarts the watchdog's count.
  MyTimeoutTimer->SetMode(rt::Timer::Mode::Single);
  LastPollTime = MicrosecondCounter();
  if (!Globals::gVera) return;
  // A login from the command line goes with the request once the controller
  // has named its scheme, instead of costing a refused request every time.
  if (Globals::gVera->UsePassword) AnswerLoginWith(Globals::gVera->UserID, Globals::gVera->Password);
  Get(vera::LongPollUrl(Globals::gVera->VeraAddress, Globals::gVera->VeraPort, LastLoadTime, LastDataVersion));
}

void cDevicePoller::DoTimeout() {
  Globals::writelog("Timeout in polling for Vera.", 4);
  Disconnect();
  BeginAfter(kRestartPauseMs, true);
}

void cDevicePoller::BeginAfter(int ms, bool restart) {
  nextRequest_.SetAction([this, restart] {
    if (restart) ForgetCursors();
    Begin();
  });
  nextRequest_.SetPeriod(ms);
  nextRequest_.SetMode(rt::Timer::Mode::Single);
}

cDevicePoller::NextStep cDevicePoller::ProcessReply(int httpStatus, const std::string& content) {
  if (httpStatus != 200) {
    Globals::writelog("vera returns error code: " + std::to_string(httpStatus) + ": " + vera::BodyForLog(content), 4);
    ForgetCursors();
    return NextStep::BackOffThenPoll;
  }

  nlohmann::json reply;
  try {
    reply = rt::ParseJson(content, ReadFromPollReply);
  } catch (const std::exception&) {
    Globals::writelog("exception while parsing JSON data", 4);
    Globals::writelog(vera::BodyForLog(content), 2);
    return NextStep::WaitForWatchdog;
  }

  // JSON that is not an object ("null", an array, a number) carries no
  // cursors, so the next request asks for everything; the controller object
  // logs it as an empty reply.
  LastDataVersion = vera::PollCursor(reply, "dataversion");
  LastLoadTime = vera::PollCursor(reply, "loadtime");
  if (Globals::gVera) Globals::gVera->ReceivedPollingJSON(reply);
  return NextStep::PauseThenPoll;
}

void cDevicePoller::Event_PageReceived(const std::string& /*url*/, int httpStatus, const rt::HttpHeaders& /*headers*/,
                                       const std::string& content) {
  switch (ProcessReply(httpStatus, content)) {
    case NextStep::PauseThenPoll:
      BeginAfter(kPauseAfterReplyMs);
      break;
    case NextStep::BackOffThenPoll:
      BeginAfter(kBackOffMs);
      break;
    case NextStep::WaitForWatchdog:
      break;
  }
}

void cDevicePoller::Event_Error(int code) {
  if (code == rt::kHttpReplyTooLarge) vera::LogReplyTooLarge();
  Globals::writelog("error connecting to vera: " + std::to_string(code), 4);
  ForgetCursors();
  BeginAfter(kBackOffMs);
}

bool cDevicePoller::GiveUp() const { return vera::Ending(); }

bool cDevicePoller::Event_AuthenticationRequired(const std::string& /*realm*/, const rt::HttpHeaders& /*headers*/,
                                                 std::string& name, std::string& password) {
  return vera::AnswerControllerLogin(name, password);
}

void cDevicePoller::ForgetCursors() {
  LastDataVersion = "0";
  LastLoadTime = "0";
}
