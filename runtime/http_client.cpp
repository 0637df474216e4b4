#include "runtime/http_client.h"

#include <curl/curl.h>

#include <algorithm>

#include "runtime/curl_handles.h"
#include "runtime/event_loop.h"
#include "runtime/http_multi.h"
#include "runtime/http_transfer.h"
#include "runtime/memory_release.h"
#include "runtime/timer.h"

namespace rt {
namespace {

// How long one wait for the descriptors lasts while a synchronous request
// waits with the loop standing still.
constexpr long long kAlonePollSliceMs = 100;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// How a transfer run alone ended: finished (with whatever result), out of
// time, or given up at its watch's word.
enum class Alone { kFinished, kOutOfTime, kGivenUp };

// Drives one transfer on a multi handle of its own, so that nothing else in
// the program runs meanwhile, until `deadline` at the latest. `watch` is
// looked at between the turns: its descriptor's readiness is handed on and
// its giveUp ends the request.
Alone RunAlone(HttpTransfer& transfer, Clock::time_point deadline, const BlockingWatch& watch) {
  const auto givingUp = [&watch] { return watch.giveUp && watch.giveUp(); };
  const CurlMultiHandle multi(curl_multi_init());
  if (!transfer.AttachTo(multi.get())) return Alone::kFinished;  // finished with an error
  for (;;) {
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.Easy()) {
        transfer.Complete(message->data.result);
        return Alone::kFinished;
      }
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      transfer.Complete(CURLE_OPERATION_TIMEDOUT);
      return Alone::kOutOfTime;
    }
    const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    curl_waitfd extra{watch.fd, CURL_WAIT_POLLIN, 0};
    const unsigned extras = watch.fd >= 0 ? 1 : 0;
    curl_multi_poll(multi.get(), extras ? &extra : nullptr, extras, static_cast<int>(std::min(left, kAlonePollSliceMs)),
                    nullptr);
    if (extra.revents != 0 && watch.onReady) watch.onReady();
    if (givingUp()) {
      transfer.Detach();
      return Alone::kGivenUp;
    }
  }
}

}  // namespace

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

const int HttpClient::kGivenUp = CURLE_ABORTED_BY_CALLBACK;

HttpClient::HttpClient() : alive_(std::make_shared<bool>(true)) {}

HttpClient::~HttpClient() {
  stall_watch_.reset();
  *alive_ = false;
  Disconnect();
}

bool HttpClient::IsBusy() const { return transfer_ != nullptr; }

void HttpClient::AnswerLoginWith(const std::string& name, const std::string& password) {
  login_ = Login{name, password};
}

std::shared_ptr<HttpTransfer> HttpClient::NewTransfer(const std::string& url) const {
  auto transfer = std::make_shared<HttpTransfer>(url);
  if (FreshConnection) transfer->UseFreshConnection();
  if (login_) transfer->UseCredentials(login_->name, login_->password);
  return transfer;
}

bool HttpClient::AwaitingReply() const { return transfer_ != nullptr && !transfer_->Done(); }

void HttpClient::Disconnect() {
  if (stall_watch_) stall_watch_->SetMode(Timer::Mode::Off);
  if (!transfer_) return;
  // Detached at once, even when a waiting SendSync still holds the transfer.
  transfer_->Detach();
  transfer_.reset();
}

void HttpClient::Get(const std::string& url) {
  idle_limit_ = std::chrono::seconds(0);
  StartGet(url);
}

void HttpClient::Get(const std::string& url, int idleTimeoutSeconds) {
  idle_limit_ = std::chrono::seconds(std::max(idleTimeoutSeconds, 1));
  StartGet(url);
}

void HttpClient::Event_Stalled(const std::string& /*receivedSoFar*/) { Event_Error(CURLE_OPERATION_TIMEDOUT); }

void HttpClient::CheckStalled() {
  const std::shared_ptr<HttpTransfer> transfer = transfer_;
  if (!transfer || transfer->Done()) return;
  const auto quiet = Clock::now() - transfer->LastActivity();
  if (quiet < idle_limit_) {
    // Bytes came meanwhile: look again when the quiet may have lasted long
    // enough.
    stall_watch_->SetPeriod(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(idle_limit_ - quiet).count()));
    stall_watch_->SetMode(Timer::Mode::Single);
    return;
  }
  transfer->Detach();
  transfer_.reset();
  if (GiveUp()) {
    error_code_ = kGivenUp;
    return;
  }
  status_ = transfer->Status();
  error_code_ = CURLE_OPERATION_TIMEDOUT;
  Event_Stalled(transfer->Body());
}

void HttpClient::StartGet(const std::string& url) {
  Disconnect();
  status_ = 0;
  error_code_ = 0;
  if (GiveUp()) {
    error_code_ = kGivenUp;
    return;
  }
  auto transfer = NewTransfer(url);
  transfer->on_finished = [this] { Finished(); };
  transfer_ = transfer;
  ArmStallWatch();
  HttpMulti::Instance().Start(transfer);
}

void HttpClient::ArmStallWatch() {
  if (idle_limit_.count() == 0) return;
  if (!stall_watch_) {
    stall_watch_ = std::make_unique<Timer>([this] { CheckStalled(); });
    stall_watch_->SetRealTime(true);
  }
  stall_watch_->SetPeriod(static_cast<int>(std::chrono::milliseconds(idle_limit_).count()));
  stall_watch_->SetMode(Timer::Mode::Single);
}

void HttpClient::Finished() {
  std::shared_ptr<HttpTransfer> transfer = transfer_;
  if (!transfer || !transfer->Done()) return;
  if (stall_watch_) stall_watch_->SetMode(Timer::Mode::Off);
  if (GiveUp()) {
    transfer_.reset();
    error_code_ = kGivenUp;
    return;
  }
  if (transfer->DemandsAuthentication()) {
    switch (AnswerAuthentication(transfer)) {
      case Answer::kDropped:
        return;
      case Answer::kRepeat:
        // The repeated request may stall like the first one.
        ArmStallWatch();
        HttpMulti::Instance().Start(transfer);
        return;
      case Answer::kDeliver:
        break;
    }
  }
  // The socket is idle before its event runs, so the handler may start the
  // next request or destroy the socket; `transfer` keeps the reply alive.
  transfer_.reset();
  if (transfer->Result() != CURLE_OK) {
    error_code_ = transfer->Result();
    Event_Error(error_code_);
    return;
  }
  status_ = transfer->Status();
  Event_PageReceived(transfer->Url(), status_, transfer->Headers(), transfer->Body());
  // Nothing of the socket is touched from here: the handler may have
  // destroyed it. Once the reply is gone, what a large one took goes back
  // to the system.
  const size_t replyBytes = transfer->Body().size();
  transfer.reset();
  ReleaseFreeMemoryAfter(replyBytes);
}

std::string HttpClient::SendSync(const std::string& url, int timeoutSeconds) {
  Disconnect();
  status_ = 0;
  error_code_ = 0;
  if (GiveUp()) {
    error_code_ = kGivenUp;
    return {};
  }
  // One deadline for the whole wait, a repeat with the login included: a
  // server that trickles its reply holds the program no longer than one
  // that says nothing.
  const auto deadline = Clock::now() + std::chrono::seconds(std::max(timeoutSeconds, 1));
  const auto transfer = NewTransfer(url);
  transfer_ = transfer;
  for (;;) {
    const Alone outcome = RunAlone(*transfer, deadline, StandStillWatch);
    if (outcome == Alone::kGivenUp) {
      Disconnect();
      error_code_ = kGivenUp;
      return {};
    }
    if (outcome == Alone::kOutOfTime) {
      // What arrived in time is the answer.
      transfer_.reset();
      status_ = transfer->Status();
      error_code_ = CURLE_OPERATION_TIMEDOUT;
      return transfer->Body();
    }
    if (!transfer->DemandsAuthentication()) break;
    const Answer answer = AnswerAuthentication(transfer);
    if (answer == Answer::kDropped) return {};
    if (answer == Answer::kDeliver) break;
    if (GiveUp()) {
      Disconnect();
      error_code_ = kGivenUp;
      return {};
    }
  }
  transfer_.reset();
  if (transfer->Result() != CURLE_OK) {
    error_code_ = transfer->Result();
    return {};
  }
  status_ = transfer->Status();
  return transfer->Body();
}

HttpClient::Answer HttpClient::AnswerAuthentication(const std::shared_ptr<HttpTransfer>& transfer) {
  const std::shared_ptr<bool> alive = alive_;
  const std::string realm = transfer->Realm();
  const HttpHeaders headers = transfer->Headers();
  std::string name;
  std::string password;
  const bool repeat = Event_AuthenticationRequired(realm, headers, name, password);
  if (!StillCurrent(this, transfer, alive)) return Answer::kDropped;
  if (!repeat) return Answer::kDeliver;
  // A repeat that is refused again comes back as an ordinary 401 reply: the
  // handler is asked once per request.
  transfer->UseCredentials(name, password);
  return Answer::kRepeat;
}

bool HttpClient::StillCurrent(const HttpClient* self, const std::shared_ptr<HttpTransfer>& transfer,
                              const std::shared_ptr<bool>& alive) {
  return *alive && self->transfer_ == transfer;
}

}  // namespace rt
