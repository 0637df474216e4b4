// One HTTP GET on one libcurl easy handle: the transfer options every request
// of the runtime shares, and the collection of the reply (status, headers,
// body). The libcurl callbacks here only store bytes, up to a limit, and
// never throw; whoever drives the transfer reads the outcome after the
// libcurl call has returned. A reply that passes the limit, or that memory
// cannot hold, ends the transfer as failed (see http_reply_body.h).
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/curl_handles.h"
#include "runtime/event_loop.h"
#include "runtime/http_client.h"
#include "runtime/http_reply_body.h"

namespace rt {

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
 public:
  // Prepares a GET of `url`. When libcurl cannot make a handle the transfer
  // is finished at once with CURLE_FAILED_INIT.
  explicit HttpTransfer(std::string url);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  const std::string& Url() const { return url_; }
  CURL* Easy() const { return easy_.get(); }

  // Adds the handle to `multi`; false (and the transfer finished with an
  // error) when libcurl refuses. Detach takes it out again; a transfer that
  // is destroyed detaches itself.
  bool AttachTo(CURLM* multi);
  void Detach();

  // Records libcurl's verdict (or the reason the reply could not be kept)
  // and the reply status, and detaches.
  void Complete(CURLcode result);

  // Prepares a repeat of the request with the given credentials, in the
  // scheme the server asks for (Basic or Digest). The previous reply is
  // discarded; the transfer must be attached again to run. Once a server
  // has demanded a scheme (any transfer's 401 tells it), the credentials
  // are sent in that scheme from the request's start.
  void UseCredentials(const std::string& name, const std::string& password);

  // Runs the request on a new connection, never on a kept one that the
  // server may have closed meanwhile (libcurl would send it again then),
  // and closes it after the reply, so that such requests leave no idle
  // connections at the server.
  void UseFreshConnection();

  bool Done() const { return done_; }
  CURLcode Result() const { return result_; }
  int Status() const { return status_; }
  const HttpHeaders& Headers() const { return headers_; }
  const std::string& Body() const { return body_; }
  // When bytes of the reply last arrived (or the request last started).
  TimePoint LastActivity() const { return last_activity_; }

  // A 401 reply with a demand for authentication that has not yet been
  // answered with credentials.
  bool DemandsAuthentication() const;
  // The realm named by the demand ("" when none).
  std::string Realm() const;

  // Set for asynchronous transfers: runs from the event loop, outside any
  // libcurl call, once the transfer is done.
  std::function<void()> on_finished;

 private:
  // libcurl's callbacks: they answer the bytes taken, 0 to end the transfer.
  static size_t OnBody(char* data, size_t size, size_t count, void* self) noexcept;
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) noexcept;
  void AddHeaderLine(std::string_view line);
  void ResetReply();
  void Fail(CURLcode result);

  std::string url_;
  CurlEasyHandle easy_;
  CURLM* multi_ = nullptr;
  bool credentials_used_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  int status_ = 0;
  HttpHeaders headers_;
  std::string last_header_name_;
  size_t header_bytes_ = 0;
  std::string body_;
  ReplyFailure reply_failure_ = ReplyFailure::kNone;
  TimePoint last_activity_;
};

// "host:port" of an http URL, in lower case: the server a login belongs to.
std::string ServerOfUrl(std::string_view url);

// The libcurl scheme (CURLAUTH_DIGEST or CURLAUTH_BASIC) a WWW-Authenticate
// value demands, Digest when both are offered; 0 for any other.
unsigned long DemandedLoginScheme(std::string_view challenge);

// The realm of a WWW-Authenticate value: `Digest realm="home", nonce=...`
// gives "home". Quoted and plain values are read; "" when there is none.
std::string AuthenticationRealm(std::string_view challenge);

}  // namespace rt
