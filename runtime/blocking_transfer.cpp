#include "runtime/blocking_transfer.h"

#include "runtime/curl_handles.h"

namespace rt {
namespace {

// Longest single wait for the transfer's sockets; libcurl shortens it to
// its own next time-out, so this only bounds a wait with nothing due.
constexpr int kLongestWaitMs = 1000;

CURLM* KeptMulti() {
  // Never cleaned up: it holds the open connections for the life of the
  // process, and the process's end closes them.
  static CURLM* const multi = [] {
    EnsureCurlInitialized();
    return curl_multi_init();
  }();
  return multi;
}

// True while a transfer runs on the kept handle. libcurl's callbacks never
// run driver code that blocks again, but should one ever do, the inner
// transfer runs on a handle of its own rather than driving the outer one.
bool running = false;

class RunningMark {
 public:
  RunningMark() { running = true; }
  ~RunningMark() { running = false; }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;
};

CURLcode FromMultiCode(CURLMcode code) {
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
}

}  // namespace

CURLcode PerformBlocking(CURL* easy, const BlockingWatch& watch) {
  const auto givingUp = [&watch] { return watch.giveUp && watch.giveUp(); };
  if (givingUp()) return CURLE_ABORTED_BY_CALLBACK;
  CURLM* const multi = KeptMulti();
  if (multi == nullptr || running) return curl_easy_perform(easy);
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  const RunningMark mark;
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int active = 0;
    if (const CURLMcode code = curl_multi_perform(multi, &active); code != CURLM_OK) {
      result = FromMultiCode(code);
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != easy) continue;
      result = message->data.result;
      done = true;
    }
    if (done) break;
    curl_waitfd extra{watch.fd, CURL_WAIT_POLLIN, 0};
    const unsigned extras = watch.fd >= 0 ? 1 : 0;
    if (const CURLMcode code = curl_multi_poll(multi, extras ? &extra : nullptr, extras, kLongestWaitMs, nullptr);
        code != CURLM_OK) {
      result = FromMultiCode(code);
      break;
    }
    if (extra.revents != 0 && watch.onReady) watch.onReady();
    if (givingUp()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
  }
  // A finished transfer leaves its connection in the handle's cache; an
  // unfinished one (given up, or a failure of the multi handle) closes it.
  curl_multi_remove_handle(multi, easy);
  return result;
}

}  // namespace rt
