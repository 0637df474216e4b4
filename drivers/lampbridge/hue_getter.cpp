/*
 * Carries out one HTTP request to the bridge through libcurl and blocks until it ends. The
 * constructor sets the fixed options, the Option methods add the URL, time-out, port and method,
 * and Perform runs the transfer. Meanwhile libcurl calls the static thunks, which pass each call
 * to the Event_ method of the object: `data` is drained as the request body and `output` collects
 * the reply. The handle stores the object's address, so the object must stay in place while the
 * handle is in use.
 */
#include "drivers/lampbridge/hue_getter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drivers/lampbridge/globals.h"
#include "hostlink/quillard_support.h"
#include "runtime/blocking_transfer.h"

// Keeps only the first refused option, which Perform later returns instead of starting the
// transfer; callers need not check each setting. Without a handle it does nothing, and Perform
// reports that case itself.
template <typename Value>
void HueGetter::SetOption(CURLoption option, Value value) {
  if (!curl_) return;
  const CURLcode result = curl_easy_setopt(curl_.get(), option, value);
  if (result != CURLE_OK && setup_error_ == CURLE_OK) setup_error_ = result;
}

HueGetter::HueGetter() {
  rt::EnsureCurlInitialized();
  curl_.reset(curl_easy_init());
  if (!curl_) return;
  SetOption(CURLOPT_PROTOCOLS_STR, "http");
  // A redirect is not followed, so a reply cannot send the request, with the user name in its
  // path, to another host.
  SetOption(CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which would act on the whole process.
  SetOption(CURLOPT_NOSIGNAL, 1L);
  // A reply that announces more than is kept is refused before a byte of
  // its body is taken.
  SetOption(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kLargestReply));
  SetOption(CURLOPT_WRITEFUNCTION, &HueGetter::WriteThunk);
  SetOption(CURLOPT_WRITEDATA, this);
  SetOption(CURLOPT_READFUNCTION, &HueGetter::ReadThunk);
  SetOption(CURLOPT_READDATA, this);
  SetOption(CURLOPT_SEEKFUNCTION, &HueGetter::SeekThunk);
  SetOption(CURLOPT_SEEKDATA, this);
  // Debug messages are logged when the client delivers them, but verbose
  // output is never asked for: in debug mode it would add a dozen log lines
  // to every poll.
  SetOption(CURLOPT_VERBOSE, 0L);
  SetOption(CURLOPT_DEBUGFUNCTION, &HueGetter::DebugThunk);
  SetOption(CURLOPT_DEBUGDATA, this);
}

HueGetter::~HueGetter() = default;

void HueGetter::OptionURL(const std::string& url) {
  url_ = url;
  SetOption(CURLOPT_URL, url_.c_str());
}

void HueGetter::OptionTimeOut(int seconds) { SetOption(CURLOPT_TIMEOUT, static_cast<long>(seconds)); }

void HueGetter::OptionPort(int port) { SetOption(CURLOPT_PORT, static_cast<long>(port)); }

void HueGetter::OptionFreshConnection(bool fresh) { SetOption(CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L); }

void HueGetter::OptionPut(bool put) {
  put_ = put;
  SetOption(CURLOPT_UPLOAD, put ? 1L : 0L);
}

// Returns CURLE_OK (0) on success and stores the result for LogErrors. An HTTP error status still
// counts as success here; ResponseCode tells it apart.
int HueGetter::Perform() {
  if (!curl_) return last_error_ = CURLE_FAILED_INIT;
  if (put_) {
    // Event_Read eats `data` while sending, so a full copy is kept for Event_Rewind. After a PUT,
    // `data` must be filled again before the next one.
    body_ = data;
    SetOption(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    // The body is small and sent at once; no round trip to ask first.
    headers_.reset(curl_slist_append(nullptr, "Expect:"));
    // libcurl does not copy the header list, so headers_ has to own it until the transfer is over.
    SetOption(CURLOPT_HTTPHEADER, headers_.get());
  }
  reply_failure_ = rt::ReplyFailure::kNone;
  if (setup_error_ != CURLE_OK) {
    last_error_ = setup_error_;
  } else {
    const int performed = rt::PerformBlocking(curl_.get(), QuillardSupport::HostWatchWhileBlocked());
    // When the write callback refuses a piece, libcurl itself reports only a write error;
    // reply_failure_ supplies the real reason.
    last_error_ = rt::TransferResult(reply_failure_, performed);
  }

  // The messages are logged only now because writelog polls the host socket and may handle a host
  // packet, which must not happen inside a libcurl callback. The swap empties the member before
  // that can happen.
  std::vector<std::string> messages;
  messages.swap(debug_messages_);
  for (const auto& message : messages) Globals::writelog(message, 4);
  return last_error_;
}

// Gives 0 when there is no handle or no response has arrived.
long HueGetter::ResponseCode() const {
  long status = 0;
  if (curl_) curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

void HueGetter::LogErrors() const {
  // A transfer given up because of a quit is expected and not worth an error line.
  if (last_error_ == kGivenUp && Globals::DoQuit) return;
  if (last_error_ == rt::kHttpReplyTooLarge) {
    Globals::writelog(
        "the Hue Bridge's reply was larger than " + std::to_string(kLargestReply) + " bytes and was dropped", 4);
  }
  Globals::writelog("a network error occurred connecting to the Hue Bridge (" + std::to_string(last_error_) + ") ", 4);
}

// Hands out the body from the front: 10 bytes with a capacity of 4 go out as 4, 4 and 2. An empty
// `data` gives 0, which libcurl takes as the end of the body.
size_t HueGetter::Event_Read(char* buffer, size_t capacity) {
  const size_t count = std::min(capacity, data.size());
  std::memcpy(buffer, data.data(), count);
  data.erase(0, count);
  return count;
}

// Called when libcurl must send the body again. With a 10-byte body, offset 4 restores the last 6
// bytes; offset 10 is still valid and leaves nothing to send.
bool HueGetter::Event_Rewind(curl_off_t offset) {
  if (offset < 0 || static_cast<size_t>(offset) > body_.size()) return false;
  data = body_.substr(static_cast<size_t>(offset));
  return true;
}

// Any count other than the piece's size makes libcurl end the transfer, so 0 refuses the piece.
size_t HueGetter::Event_Write(std::string_view piece) {
  return rt::AppendReplyPiece(output, piece, reply_failure_, kLargestReply) ? piece.size() : 0;
}

void HueGetter::Event_DebugMessage(curl_infotype kind, std::string_view text) {
  if (!Globals::DebugMode) return;
  debug_messages_.push_back("Debug Message from CURLlib(" + std::string(text) + ")");
}

// No exception may unwind through libcurl: each callback catches what its
// event lets through and answers so that libcurl ends the transfer.

size_t HueGetter::ReadThunk(char* buffer, size_t size, size_t count, void* self) noexcept {
  try {
    return static_cast<HueGetter*>(self)->Event_Read(buffer, size * count);
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

int HueGetter::SeekThunk(void* self, curl_off_t offset, int origin) noexcept {
  try {
    // Event_Rewind counts from the start of the body, so other origins are declined.
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    return static_cast<HueGetter*>(self)->Event_Rewind(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  } catch (...) {
    return CURL_SEEKFUNC_FAIL;
  }
}

size_t HueGetter::WriteThunk(char* piece, size_t size, size_t count, void* self) noexcept {
  try {
    return static_cast<HueGetter*>(self)->Event_Write(std::string_view(piece, size * count));
  } catch (...) {
    // Records the cause before refusing the piece, so that Perform can pass it on.
    static_cast<HueGetter*>(self)->reply_failure_ = rt::ReplyFailure::kOutOfMemory;
    return 0;
  }
}

int HueGetter::DebugThunk(CURL* handle, curl_infotype kind, char* text, size_t size, void* self) noexcept {
  try {
    static_cast<HueGetter*>(self)->Event_DebugMessage(kind, std::string_view(text, size));
  } catch (...) {
    // A debug message that cannot be kept is lost; the transfer goes on.
  }
  return 0;
}
