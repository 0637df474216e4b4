// The process's one libcurl multi handle, driven by the event loop: libcurl
// names the descriptors and the time-out it wants watched, the loop reports
// readiness back, and libcurl moves the bytes.
//
// Finished transfers are queued and handed back from a separate wake-up
// descriptor's handler, never from inside a libcurl call. That handler is an
// ordinary watch, so a nested DoEvents inside one completion keeps both the
// transfers and the delivery of further completions going.
#pragma once

#include <curl/curl.h>

#include <deque>
#include <map>
#include <memory>

#include "runtime/curl_handles.h"
#include "runtime/event_loop.h"
#include "runtime/http_transfer.h"
#include "runtime/timer.h"
#include "runtime/unique_fd.h"

namespace rt {

class HttpMulti {
 public:
  static HttpMulti& Instance();
  HttpMulti(const HttpMulti&) = delete;
  HttpMulti& operator=(const HttpMulti&) = delete;

  // Runs `transfer` on the shared handle. When it is done its on_finished
  // (if set) is called from the event loop; a transfer destroyed before then
  // is simply forgotten. A transfer that cannot start is finished with an
  // error and reported the same way.
  void Start(const std::shared_ptr<HttpTransfer>& transfer);

 private:
  HttpMulti();
  ~HttpMulti() = default;

  // libcurl's callbacks; they never throw.
  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socket_data) noexcept;
  static int OnTimer(CURLM* multi, long timeout_ms, void* self) noexcept;

  void Drive(curl_socket_t socket, int flags);
  void CollectFinished();
  void Announce(const std::shared_ptr<HttpTransfer>& transfer);
  void DeliverFinished();
  void SetWakeUp(bool pending);

  CurlMultiHandle multi_;
  Timer timeout_;
  std::map<curl_socket_t, EventLoop::WatchId> watches_;
  UniqueFd wake_;
  std::deque<std::weak_ptr<HttpTransfer>> finished_;
};

}  // namespace rt
