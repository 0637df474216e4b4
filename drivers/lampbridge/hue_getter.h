// One HTTP request to the bridge on libcurl's easy interface. Each request
// gets a new object; Perform blocks until the transfer has ended, failed or
// run out of time. The connection to the bridge outlives the object: the
// next request takes it up instead of opening a new one (see
// runtime/blocking_transfer.h).
//
// Every transfer is plain HTTP to the URL given, nothing else: other
// protocols are refused and redirects are not followed, so a reply can never
// send the driver somewhere else. Signals are never used for time-outs.
// libcurl's verbose output is never asked for. A reply longer than
// rt::kLargestHttpReply ends the transfer as failed, and no exception ever
// unwinds through a libcurl callback.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/curl_handles.h"
#include "runtime/http_reply_body.h"

class HueGetter {
 public:
  // Longest reply kept; a longer one ends the transfer with the error
  // rt::kHttpReplyTooLarge.
  static constexpr size_t kLargestReply = rt::kLargestHttpReply;

  HueGetter();
  ~HueGetter();
  HueGetter(const HueGetter&) = delete;
  HueGetter& operator=(const HueGetter&) = delete;

  // The request body still to be sent (PUT); the client takes it from here.
  std::string data;
  // The reply body collected so far.
  std::string output;

  // Settings take effect at Perform.
  void OptionURL(const std::string& url);
  const std::string& OptionURL() const { return url_; }
  void OptionTimeOut(int seconds);
  // The TCP port; 0 leaves it to the URL's scheme (80).
  void OptionPort(int port);
  // True sends `data` as the body of a PUT; a GET otherwise.
  void OptionPut(bool put);
  // True sends the request on a connection of its own, never on one kept
  // from an earlier request: the bridge may close a kept connection right
  // after reading a request, and libcurl would then send it once more. For
  // commands the bridge must not carry out twice.
  void OptionFreshConnection(bool fresh);

  // Runs the transfer to its end. 0 when it succeeded, else libcurl's error
  // code (also for a setting the client refused). While it runs no host
  // packet is handled, but a quit or ping from the host, or the host link
  // going away, ends it at once (kGivenUp), and none starts once the driver
  // is ending.
  int Perform();
  static constexpr int kGivenUp = CURLE_ABORTED_BY_CALLBACK;
  int Lasterror() const { return last_error_; }
  // The HTTP status of the reply; 0 when none came.
  long ResponseCode() const;

  // Logs the network error line for Lasterror at level 4, after a line of
  // its own when the reply was too large to keep; nothing for a request
  // given up because the driver is ending.
  void LogErrors() const;

 private:
  struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  // The body, as much as fits into `capacity` bytes; 0 bytes end it.
  size_t Event_Read(char* buffer, size_t capacity);
  // Puts the body back from `offset` on, for a request that libcurl sends
  // again (a kept connection the bridge had closed); false when it cannot.
  bool Event_Rewind(curl_off_t offset);
  // Takes one piece of the reply; answers how many bytes were taken.
  size_t Event_Write(std::string_view piece);
  // Keeps the client's debug message for logging once the transfer is over:
  // logging polls the host link, and no host packet may be handled from
  // inside a transfer.
  void Event_DebugMessage(curl_infotype kind, std::string_view text);

  // libcurl's callbacks; they never throw.
  static size_t ReadThunk(char* buffer, size_t size, size_t count, void* self) noexcept;
  static int SeekThunk(void* self, curl_off_t offset, int origin) noexcept;
  static size_t WriteThunk(char* piece, size_t size, size_t count, void* self) noexcept;
  static int DebugThunk(CURL* handle, curl_infotype kind, char* text, size_t size, void* self) noexcept;

  // Sets one option; the first refusal is kept and returned by Perform.
  template <typename Value>
  void SetOption(CURLoption option, Value value);

  rt::CurlEasyHandle curl_;
  std::unique_ptr<curl_slist, HeaderListDeleter> headers_;
  std::string url_;
  bool put_ = false;
  // The whole body as Perform found it in `data`, for a repeat.
  std::string body_;
  int setup_error_ = CURLE_OK;
  int last_error_ = CURLE_OK;
  rt::ReplyFailure reply_failure_ = rt::ReplyFailure::kNone;
  std::vector<std::string> debug_messages_;
};
