#include "runtime/http_transfer.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "runtime/text.h"

namespace rt {
namespace {

// A host that does not accept the connection within this time is reported as
// a connection error instead of leaving the request open indefinitely.
constexpr long kConnectTimeoutMs = 10000;

template <typename Value>
CURLcode SetOption(CURL* easy, CURLoption option, Value value) {
  return curl_easy_setopt(easy, option, value);
}

// The options every request shares: plain http only, no redirects, no proxy
// taken from the environment, no signals.
CURLcode ConfigureGet(CURL* easy, const std::string& url) {
  CURLcode code;
  if ((code = SetOption(easy, CURLOPT_URL, url.c_str())) != CURLE_OK) return code;
  if ((code = SetOption(easy, CURLOPT_HTTPGET, 1L)) != CURLE_OK) return code;
  if ((code = SetOption(easy, CURLOPT_PROTOCOLS_STR, "http")) != CURLE_OK) return code;
  if ((code = SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http")) != CURLE_OK) return code;
  if ((code = SetOption(easy, CURLOPT_FOLLOWLOCATION, 0L)) != CURLE_OK) return code;
  if ((code = SetOption(easy, CURLOPT_NOSIGNAL, 1L)) != CURLE_OK) return code;
  if ((code = SetOption(easy, CURLOPT_PROXY, "")) != CURLE_OK) return code;
  // A reply that announces more than is kept is refused before a byte of
  // its body is taken.
  if ((code = SetOption(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kLargestHttpReply))) != CURLE_OK) {
    return code;
  }
  return SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The login scheme each server (by "host:port") last demanded, so that later
// requests answer it up front instead of asking without a login first.
// Transfers run on the event loop's thread, but a lock costs nothing here.
std::mutex login_schemes_mutex;
std::map<std::string, unsigned long> login_schemes;

unsigned long KnownLoginScheme(const std::string& server) {
  const std::lock_guard<std::mutex> lock(login_schemes_mutex);
  const auto found = login_schemes.find(server);
  return found == login_schemes.end() ? 0 : found->second;
}

void RememberLoginScheme(const std::string& server, unsigned long scheme) {
  if (scheme == 0) return;
  const std::lock_guard<std::mutex> lock(login_schemes_mutex);
  login_schemes[server] = scheme;
}

}  // namespace

std::string ServerOfUrl(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t end = url.find_first_of("/?#", start);
  return Lower(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

unsigned long DemandedLoginScheme(std::string_view challenge) {
  // Several challenges may stand in one header, joined by commas; Digest is
  // preferred, so a password never goes out in the clear to a server that
  // also offers Digest.
  const std::string lower = Lower(challenge);
  const auto offers = [&](std::string_view scheme) {
    for (size_t at = lower.find(scheme); at != std::string::npos; at = lower.find(scheme, at + 1)) {
      const bool starts = at == 0 || IsBlank(lower[at - 1]) || lower[at - 1] == ',';
      const size_t after = at + scheme.size();
      const bool ends = after == lower.size() || IsBlank(lower[after]) || lower[after] == ',';
      if (starts && ends) return true;
    }
    return false;
  };
  if (offers("digest")) return CURLAUTH_DIGEST;
  if (offers("basic")) return CURLAUTH_BASIC;
  return 0;
}

HttpTransfer::HttpTransfer(std::string url) : url_(std::move(url)), last_activity_(Clock::now()) {
  EnsureCurlInitialized();
  easy_.reset(curl_easy_init());
  if (!easy_) {
    Fail(CURLE_FAILED_INIT);
    return;
  }
  CURL* easy = easy_.get();
  CURLcode code = ConfigureGet(easy, url_);
  if (code == CURLE_OK) code = SetOption(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
  if (code == CURLE_OK) code = SetOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(this));
  if (code == CURLE_OK) code = SetOption(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
  if (code == CURLE_OK) code = SetOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(this));
  if (code == CURLE_OK) code = SetOption(easy, CURLOPT_PRIVATE, static_cast<void*>(this));
  if (code != CURLE_OK) {
    easy_.reset();
    Fail(code);
  }
}

HttpTransfer::~HttpTransfer() { Detach(); }

bool HttpTransfer::AttachTo(CURLM* multi) {
  Detach();
  if (!easy_) {
    if (!done_) Fail(CURLE_FAILED_INIT);
    return false;
  }
  done_ = false;
  result_ = CURLE_OK;
  reply_failure_ = ReplyFailure::kNone;
  header_bytes_ = 0;
  last_activity_ = Clock::now();
  if (curl_multi_add_handle(multi, easy_.get()) != CURLM_OK) {
    Fail(CURLE_FAILED_INIT);
    return false;
  }
  multi_ = multi;
  return true;
}

void HttpTransfer::Detach() {
  if (multi_ == nullptr) return;
  // Taking out an unfinished transfer closes its connection, so the server
  // sees the request dropped.
  curl_multi_remove_handle(std::exchange(multi_, nullptr), easy_.get());
}

void HttpTransfer::Complete(CURLcode result) {
  long status = 0;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) status_ = static_cast<int>(status);
  Detach();
  done_ = true;
  result_ = static_cast<CURLcode>(TransferResult(reply_failure_, result));
}

void HttpTransfer::Fail(CURLcode result) {
  done_ = true;
  result_ = result;
}

void HttpTransfer::UseCredentials(const std::string& name, const std::string& password) {
  Detach();
  ResetReply();
  credentials_used_ = true;
  if (!easy_) return;
  SetOption(easy_.get(), CURLOPT_USERNAME, name.c_str());
  SetOption(easy_.get(), CURLOPT_PASSWORD, password.c_str());
  // Once the server has named its scheme the login goes with the request:
  // Basic at once, Digest after the one challenge libcurl needs for its
  // nonce. Before that both are allowed: libcurl asks without a login and
  // answers the scheme offered, preferring Digest, so a password never goes
  // out in the clear to a server that asked for Digest.
  const unsigned long known = KnownLoginScheme(ServerOfUrl(url_));
  SetOption(easy_.get(), CURLOPT_HTTPAUTH, known != 0 ? known : static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
}

void HttpTransfer::UseFreshConnection() {
  if (!easy_) return;
  SetOption(easy_.get(), CURLOPT_FRESH_CONNECT, 1L);
  SetOption(easy_.get(), CURLOPT_FORBID_REUSE, 1L);
}

bool HttpTransfer::DemandsAuthentication() const {
  return done_ && result_ == CURLE_OK && status_ == 401 && !credentials_used_ &&
         headers_.find("WWW-Authenticate") != headers_.end();
}

std::string HttpTransfer::Realm() const {
  const auto found = headers_.find("WWW-Authenticate");
  return found == headers_.end() ? std::string() : AuthenticationRealm(found->second);
}

void HttpTransfer::ResetReply() {
  status_ = 0;
  headers_.clear();
  last_header_name_.clear();
  body_.clear();
}

size_t HttpTransfer::OnBody(char* data, size_t size, size_t count, void* self) noexcept {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const size_t length = size * count;
  transfer.last_activity_ = Clock::now();
  if (!AppendReplyPiece(transfer.body_, std::string_view(data, length), transfer.reply_failure_)) return 0;
  return length;
}

size_t HttpTransfer::OnHeader(char* data, size_t size, size_t count, void* self) noexcept {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const size_t length = size * count;
  transfer.last_activity_ = Clock::now();
  if (transfer.reply_failure_ != ReplyFailure::kNone) return 0;
  if (length > kLargestHttpReply - std::min(transfer.header_bytes_, kLargestHttpReply)) {
    transfer.reply_failure_ = ReplyFailure::kTooLarge;
    return 0;
  }
  transfer.header_bytes_ += length;
  try {
    transfer.AddHeaderLine(std::string_view(data, length));
  } catch (...) {
    transfer.reply_failure_ = ReplyFailure::kOutOfMemory;
    return 0;
  }
  return length;
}

void HttpTransfer::AddHeaderLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return;
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim or challenged reply came first, and only
    // the last reply counts.
    ResetReply();
    return;
  }
  if (IsBlank(line.front())) {
    // An obsolete folded continuation of the previous header.
    if (!last_header_name_.empty()) headers_[last_header_name_] += " " + Trim(line);
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string name = Trim(line.substr(0, colon));
  const std::string value = Trim(line.substr(colon + 1));
  if (name.empty()) return;
  // Repeated headers are one list, as HTTP defines them.
  // A demand for a login is noted even when libcurl answers it within the
  // transfer, whose later reply replaces these headers.
  if (EqualsNoCase(name, "WWW-Authenticate")) RememberLoginScheme(ServerOfUrl(url_), DemandedLoginScheme(value));
  const auto [entry, added] = headers_.emplace(name, value);
  if (!added) entry->second += ", " + value;
  last_header_name_ = name;
}

std::string AuthenticationRealm(std::string_view challenge) {
  constexpr std::string_view kName = "realm";
  for (size_t at = 0; at + kName.size() <= challenge.size(); ++at) {
    if (!EqualsNoCase(challenge.substr(at, kName.size()), kName)) continue;
    if (at > 0 && !IsBlank(challenge[at - 1]) && challenge[at - 1] != ',') continue;
    size_t i = at + kName.size();
    while (i < challenge.size() && IsBlank(challenge[i])) ++i;
    if (i >= challenge.size() || challenge[i] != '=') continue;
    ++i;
    while (i < challenge.size() && IsBlank(challenge[i])) ++i;
    std::string realm;
    if (i < challenge.size() && challenge[i] == '"') {
      for (++i; i < challenge.size() && challenge[i] != '"'; ++i) {
        if (challenge[i] == '\\' && i + 1 < challenge.size()) ++i;
        realm += challenge[i];
      }
    } else {
      while (i < challenge.size() && challenge[i] != ',' && !IsBlank(challenge[i])) realm += challenge[i++];
    }
    return realm;
  }
  return {};
}

}  // namespace rt
