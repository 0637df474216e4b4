#include "runtime/http_multi.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <system_error>

namespace rt {
namespace {

int ToCurlFlags(short revents) {
  int flags = 0;
  // A hang-up is reported as readable so that libcurl reads the end of the
  // stream and closes the connection itself.
  if (revents & (POLLIN | POLLHUP)) flags |= CURL_CSELECT_IN;
  if (revents & POLLOUT) flags |= CURL_CSELECT_OUT;
  if (revents & (POLLERR | POLLNVAL)) flags |= CURL_CSELECT_ERR;
  return flags;
}

short ToPollEvents(int what) {
  short events = 0;
  if (what & CURL_POLL_IN) events |= POLLIN;
  if (what & CURL_POLL_OUT) events |= POLLOUT;
  return events;
}

}  // namespace

HttpMulti& HttpMulti::Instance() {
  // Never destroyed: a client kept in a static object may still drop its
  // transfer while the process ends, and needs the multi handle for that.
  static HttpMulti* const instance = new HttpMulti();
  return *instance;
}

HttpMulti::HttpMulti() : timeout_([this] { Drive(CURL_SOCKET_TIMEOUT, 0); }) {
  EnsureCurlInitialized();
  multi_.reset(curl_multi_init());
  if (multi_) {
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &HttpMulti::OnSocket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, static_cast<void*>(this));
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &HttpMulti::OnTimer);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, static_cast<void*>(this));
  }
  wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake_.valid()) throw std::system_error(errno, std::generic_category(), "HTTP client wake-up descriptor");
  // Watched for the life of the process, like the handle itself.
  EventLoop::Instance().AddWatch(wake_.get(), POLLIN, [this](short) { DeliverFinished(); });
}

void HttpMulti::Start(const std::shared_ptr<HttpTransfer>& transfer) {
  // Without a multi handle the transfer fails to attach and is finished with
  // an error, which is then reported like any other.
  if (!transfer->AttachTo(multi_.get())) Announce(transfer);
}

int HttpMulti::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) noexcept {
  // No exception may unwind through libcurl: a watch that cannot be made
  // (memory ran out) fails the transfer instead, which libcurl then reports.
  try {
    auto& multi = *static_cast<HttpMulti*>(self);
    auto& loop = EventLoop::Instance();
    const auto found = multi.watches_.find(socket);
    if (what == CURL_POLL_REMOVE) {
      if (found != multi.watches_.end()) {
        loop.RemoveWatch(found->second);
        multi.watches_.erase(found);
      }
      return 0;
    }
    const short events = ToPollEvents(what);
    if (found != multi.watches_.end()) {
      loop.ChangeWatch(found->second, events);
    } else {
      multi.watches_[socket] =
          loop.AddWatch(socket, events, [&multi, socket](short revents) { multi.Drive(socket, ToCurlFlags(revents)); });
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int HttpMulti::OnTimer(CURLM*, long timeout_ms, void* self) noexcept {
  try {
    auto& multi = *static_cast<HttpMulti*>(self);
    if (timeout_ms < 0) {
      multi.timeout_.SetMode(Timer::Mode::Off);
    } else {
      multi.timeout_.SetPeriod(static_cast<int>(std::min<long>(timeout_ms, INT_MAX)));
      multi.timeout_.SetMode(Timer::Mode::Single);
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

void HttpMulti::Drive(curl_socket_t socket, int flags) {
  int running = 0;
  curl_multi_socket_action(multi_.get(), socket, flags, &running);
  CollectFinished();
}

void HttpMulti::CollectFinished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const CURLcode result = message->data.result;
    char* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    if (owner == nullptr) continue;
    // Attached transfers are alive: a transfer detaches before it dies.
    auto& transfer = *reinterpret_cast<HttpTransfer*>(owner);
    transfer.Complete(result);  // detaches; `message` is invalid from here on
    Announce(transfer.shared_from_this());
  }
}

void HttpMulti::Announce(const std::shared_ptr<HttpTransfer>& transfer) {
  if (!transfer->on_finished) return;  // a synchronous request looks for itself
  finished_.push_back(transfer);
  SetWakeUp(true);
}

void HttpMulti::DeliverFinished() {
  // One completion at a time, taken off the queue before its handler runs:
  // a handler that runs the loop again finds the rest still queued and the
  // wake-up descriptor still readable.
  while (!finished_.empty()) {
    const std::shared_ptr<HttpTransfer> transfer = finished_.front().lock();
    finished_.pop_front();
    if (finished_.empty()) SetWakeUp(false);
    if (!transfer || !transfer->Done() || !transfer->on_finished) continue;
    const auto finished = transfer->on_finished;
    finished();
  }
}

void HttpMulti::SetWakeUp(bool pending) {
  std::uint64_t count = 1;
  if (pending) {
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &count, sizeof count);
  } else {
    [[maybe_unused]] const ssize_t read = ::read(wake_.get(), &count, sizeof count);
  }
}

}  // namespace rt
