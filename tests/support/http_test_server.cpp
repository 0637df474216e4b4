/*
 * Runs a small HTTP server on loopback for tests. One thread accepts connections, and each
 * connection gets its own thread that reads a request, records it, picks a reply and writes it,
 * over and over until the connection ends. A standing reply wins over the handler. One mutex
 * guards the recorded requests, held targets, counters and stop flag, and one condition variable
 * wakes waiting tests and paused connection threads. Waits for incoming bytes are cut into slices
 * so that Stop is noticed soon. The functions at the end build and check Basic and Digest
 * credentials for handlers that demand them.
 */
#include "tests/support/http_test_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

// How often waiting threads look at the stop flag.
constexpr std::chrono::milliseconds kSlice(20);
// Given afresh to each write call, so a trickled body has this long for every byte, not for the
// whole reply.
constexpr std::chrono::milliseconds kWriteTimeout(5000);
// Looked at only while the blank line that ends the head is still missing; it sets no bound on the
// body.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

// Touches A to Z alone and ignores the locale, so bytes above 127 compare as they are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The size test has to come first: std::equal takes its length from `a` alone and would read past
// a shorter `b`.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The result points into the caller's text, so callers that keep it copy it into a std::string
// first.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    // A status not listed still makes a complete status line, for example "HTTP/1.1 418 Status".
    default:
      return "Status";
  }
}

// The status line and headers, with the blank line that ends them.
std::string WireHead(const HttpTestReply& reply) {
  std::string wire = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : reply.headers) {
    wire += name + ": " + value + "\r\n";
    has_length = has_length || EqualsNoCase(name, "Content-Length");
  }
  // A length the test put among the headers is sent as it stands. Otherwise content_length may
  // promise more than the body holds: 10 with a 4-byte body writes "Content-Length: 10", and Serve
  // then leaves the client short by 6 bytes.
  if (!has_length) {
    wire += "Content-Length: " + std::to_string(reply.content_length.value_or(reply.body.size())) + "\r\n";
  }
  wire += "\r\n";
  return wire;
}

// Waits up to one slice for `fd` to become readable.
bool WaitReadable(int fd) {
  pollfd readable{fd, POLLIN, 0};
  // A timeout (0) and an error (-1) both read as "not yet", which sends the caller back to its
  // look at the stop flag. End of stream counts as readable, so the read that follows has to tell
  // it from data.
  return ::poll(&readable, 1, static_cast<int>(kSlice.count())) > 0;
}

// Waits up to one slice; true when the peer has closed or reset the
// connection. Data the peer sends meanwhile is left unread.
bool PeerHungUp(int fd) {
  // POLLIN is not asked for, since pending data would end the wait at once and turn the caller's
  // loop into a busy one. POLLHUP, POLLERR and POLLNVAL are reported without being asked for.
  pollfd hangup{fd, POLLRDHUP, 0};
  if (::poll(&hangup, 1, static_cast<int>(kSlice.count())) <= 0) return false;
  return (hangup.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// HTTP/1.1 connections stay open unless the client says "close"; HTTP/1.0 ones end unless it says
// "keep-alive".
bool WantsClose(const HttpTestRequest& request) {
  const std::string connection = request.Header("Connection");
  if (request.version == "HTTP/1.0") return !EqualsNoCase(connection, "keep-alive");
  return EqualsNoCase(connection, "close");
}

// Splits the head of a request (up to the blank line) into the request.
std::optional<HttpTestRequest> ParseHead(std::string_view head) {
  HttpTestRequest request;
  // The head comes without its closing blank line, so a request with no headers has no line break
  // at all. line_end is then npos, the request line is the whole head and the header loop is
  // skipped.
  size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const size_t first_space = request_line.find(' ');
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4. With
  // no space at all, npos + 1 wraps to 0 and this search merely starts over; the test below still
  // refuses the line.
  const size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) return std::nullopt;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  request.version = request_line.substr(second_space + 1);
  while (line_end != std::string_view::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // On the last line line_end is npos, which as a count means "to the end of the head"; the loop
    // then stops.
    const std::string_view line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    // One line without a colon refuses the whole request, and Serve ends the connection without an
    // answer.
    if (colon == std::string_view::npos) return std::nullopt;
    // A header sent twice keeps its last value.
    request.headers[std::string(Trim(line.substr(0, colon)))] = std::string(Trim(line.substr(colon + 1)));
  }
  return request;
}

// The name="value" pairs after the scheme of an Authorization header.
std::map<std::string, std::string, HttpTestHeaderLess> AuthParameters(std::string_view text) {
  std::map<std::string, std::string, HttpTestHeaderLess> parameters;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
    const size_t name_start = i;
    while (i < text.size() && text[i] != '=' && text[i] != ',') ++i;
    const std::string name(Trim(text.substr(name_start, i - name_start)));
    // A name without "=" is dropped. The position is now at a comma or the end, and the next pass
    // skips the comma, so the loop still moves forward.
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash stands for the character after it, so an escaped quote becomes part of the
        // value instead of ending it.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
      // Steps over the closing quote. If that quote is missing, i ends one past the size, which is
      // why the tests here compare with < and >= rather than for equality.
      ++i;
    } else {
      const size_t value_start = i;
      while (i < text.size() && text[i] != ',') ++i;
      value = std::string(Trim(text.substr(value_start, i - value_start)));
    }
    if (!name.empty()) parameters[name] = value;
  }
  return parameters;
}

HttpTestReply WithBody(int status, const char* content_type, std::string body) {
  HttpTestReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", content_type);
  reply.body = std::move(body);
  return reply;
}

}  // namespace

// Names that differ only in case count as the same key, so a lookup of "Content-Length" also finds
// "content-length".
bool HttpTestHeaderLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

// An absent header and an empty one give the same answer, the empty string.
std::string HttpTestRequest::Header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

HttpTestReply HttpTestReply::Text(int status, std::string body) {
  return WithBody(status, "text/plain", std::move(body));
}

HttpTestReply HttpTestReply::Json(int status, std::string body) {
  return WithBody(status, "application/json", std::move(body));
}

// With no on_release set, Serve ends the connection after the release and writes nothing.
HttpTestReply HttpTestReply::Hold() {
  HttpTestReply reply;
  reply.kind = Kind::kHold;
  return reply;
}

HttpTestReply HttpTestReply::HoldThenAnswer(HttpTestReply answer) {
  HttpTestReply reply = Hold();
  // Copies of this reply share the one answer. The answer may itself be a hold, in which case
  // Serve holds the connection again.
  reply.on_release = std::make_shared<const HttpTestReply>(std::move(answer));
  return reply;
}

HttpTestReply HttpTestReply::Close() {
  HttpTestReply reply;
  reply.kind = Kind::kClose;
  return reply;
}

HttpTestServer::HttpTestServer(Handler handler) : HttpTestServer(std::move(handler), 0) {}

HttpTestServer::HttpTestServer(Handler handler, int port) : handler_(std::move(handler)) {
  listener_ = ListenOnLoopback(port, port_);
  // Started last, because the thread uses the listener and the handler at once. If listening
  // failed there is no thread, and Stop copes with that.
  if (listener_.valid()) acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The threads use this object, so they must be joined before its members go away.
HttpTestServer::~HttpTestServer() { Stop(); }

std::string HttpTestServer::Url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

// Takes effect from the next request recorded; a call already running goes on with the copy Serve
// took.
void HttpTestServer::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Replaces an earlier reply for the same pair. The target must match exactly, query included: a
// reply for "/a" does not answer "/a?x=1".
void HttpTestServer::SetReplyFor(std::string method, std::string target, HttpTestReply reply) {
  std::lock_guard lock(mutex_);
  replies_.insert_or_assign({std::move(method), std::move(target)}, std::move(reply));
}

// ReleaseHeld leaves this flag set, so requests that arrive after a release are held again.
void HttpTestServer::HoldEverything() {
  std::lock_guard lock(mutex_);
  hold_everything_ = true;
}

// Call with mutex_ held; it does not lock by itself. Holding everything comes before any reply set
// for the target.
std::optional<HttpTestReply> HttpTestServer::StandingReply(const HttpTestRequest& request) const {
  if (hold_everything_) return HttpTestReply::Hold();
  const auto found = replies_.find({request.method, request.target});
  if (found == replies_.end()) return std::nullopt;
  return found->second;
}

std::vector<HttpTestRequest> HttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool HttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  return WaitForRequests([count](const std::vector<HttpTestRequest>& requests) { return requests.size() >= count; },
                         timeout);
}

bool HttpTestServer::WaitForRequests(const std::function<bool(const std::vector<HttpTestRequest>&)>& done,
                                     std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // `done` runs with mutex_ held, so it must not call methods of this server that lock, such as
  // Requests(). It is tried before the first wait, so requests already recorded count.
  return changed_.wait_for(lock, timeout, [&] { return done(requests_); });
}

std::optional<HttpTestRequest> HttpTestServer::WaitForRequest(const std::function<bool(const HttpTestRequest&)>& match,
                                                              std::chrono::milliseconds timeout) const {
  std::optional<HttpTestRequest> found;
  WaitForRequests(
      [&](const std::vector<HttpTestRequest>& requests) {
        // The search starts from the oldest request each time, so a second call with the same
        // match returns the same request again.
        const auto it = std::find_if(requests.begin(), requests.end(), match);
        // Copied while the lock is held, since a later push_back may move the vector's elements.
        if (it != requests.end()) found = *it;
        return found.has_value();
      },
      timeout);
  return found;
}

size_t HttpTestServer::HeldCount() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

size_t HttpTestServer::HeldCount(const std::function<bool(const std::string& target)>& match) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(held_.begin(), held_.end(), match));
}

void HttpTestServer::ReleaseHeld() {
  {
    std::lock_guard lock(mutex_);
    // Each hold remembers the number it started under and ends when it differs. A hold begun under
    // 0 ends when this becomes 1; one begun afterwards starts under 1 and waits for the next
    // release.
    ++release_generation_;
    // Released requests stop counting now, not when their threads notice:
    // a count taken right after a release sees only requests held since.
    held_.clear();
  }
  changed_.notify_all();
}

bool HttpTestServer::WaitForHeld(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts the holds in force now; one that ended before this call does not count.
  return changed_.wait_for(lock, timeout, [&] { return held_.size() >= count; });
}

size_t HttpTestServer::ConnectionsAccepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

// Goes up when the client ends the connection before a request is complete (an idle connection
// included), hangs up during a hold, or a trickled body byte cannot be written.
size_t HttpTestServer::ConnectionsClosedByClient() const {
  std::lock_guard lock(mutex_);
  return closed_by_client_;
}

// Must not be called from a handler, whose thread would then be joining itself. A second call in
// sequence finds nothing left to join.
void HttpTestServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined before the connection threads are collected, so that no new one can be added behind
  // their back.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined outside it, because the threads need the mutex to see
    // the stop flag and finish.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
  // Only now, since the accept loop was using this descriptor until it was joined.
  listener_.reset();
}

bool HttpTestServer::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void HttpTestServer::AcceptLoop() {
  while (!Stopping()) {
    UniqueFd connection = AcceptWithin(listener_.get(), kSlice);
    if (!connection.valid()) continue;
    std::lock_guard lock(mutex_);
    // Numbers start at 1, and each request carries the number of its connection, so a test can
    // tell whether a connection was reused.
    const int number = static_cast<int>(++accepted_);
    // The descriptor is released here so that the new thread's UniqueFd is its single owner.
    // Threads that finish stay in the list until Stop joins them.
    connections_.emplace_back([this, fd = connection.release(), number] { Serve(UniqueFd(fd), number); });
  }
}

void HttpTestServer::Serve(UniqueFd connection, int number) {
  const int fd = connection.get();
  // Lives across requests: bytes read beyond one request's body are the start of the next.
  std::string buffer;
  for (;;) {
    bool client_closed = false;
    std::optional<HttpTestRequest> request = ReadRequest(fd, buffer, client_closed);
    // Also reached on a malformed request or a stop, so client_closed alone decides whether the
    // client is counted.
    if (!request) {
      if (client_closed) {
        std::lock_guard lock(mutex_);
        ++closed_by_client_;
      }
      return;
    }
    request->connection = number;
    std::optional<HttpTestReply> standing;
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Recorded before any reply is chosen, so a test can wait for a request whose reply is
      // delayed or held.
      requests_.push_back(*request);
      standing = StandingReply(*request);
      handler = handler_;
    }
    changed_.notify_all();

    HttpTestReply reply;
    if (standing) {
      reply = std::move(*standing);
    } else if (handler) {
      // Runs without the lock, so it may be slow or call back into the server for Requests().
      // Several connections may run it at once, so state it shares needs its own guard.
      reply = handler(*request);
    }
    if (!Pause(reply.delay)) return;
    while (reply.kind == HttpTestReply::Kind::kHold) {
      if (HoldConnection(fd, request->target) != HoldEnd::kReleased || !reply.on_release) return;
      // Copied out first, because the answer is owned by `reply` itself: assigning straight from
      // it could free the answer while it is being copied.
      const HttpTestReply next = *reply.on_release;
      reply = next;
      if (!Pause(reply.delay)) return;
    }
    if (reply.kind == HttpTestReply::Kind::kClose) return;
    if (!WriteReply(fd, reply)) return;
    // The connection cannot be used again, because the client would take the next reply's first
    // bytes for the missing part of this body.
    if (reply.content_length && *reply.content_length > reply.body.size()) {
      // The client waits for the rest of the body, which never comes (or
      // sees the connection end short of it).
      if (!reply.close_short) HoldConnection(fd, request->target);
      return;
    }
    if (WantsClose(*request)) return;
  }
}

std::optional<HttpTestRequest> HttpTestServer::ReadRequest(int fd, std::string& buffer, bool& client_closed) {
  size_t head_end;
  // The buffer is searched before the socket is read, so a request that came along with the
  // previous one is served at once.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeaderBytes || Stopping()) return std::nullopt;
    if (!WaitReadable(fd)) continue;
    // The last read may bring both the rest of the head and the end of the stream; then the
    // request still counts as complete.
    if (ReadAvailable(fd, buffer) == ReadResult::kEndOfStream && buffer.find("\r\n\r\n") == std::string::npos) {
      client_closed = true;
      return std::nullopt;
    }
  }
  std::optional<HttpTestRequest> request = ParseHead(std::string_view(buffer).substr(0, head_end));
  if (!request) return std::nullopt;
  size_t body_length = 0;
  if (const std::string length = request->Header("Content-Length"); !length.empty()) {
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), body_length);
    // The whole value must be a number that fits: "12x" stops at the "x", and it is refused just
    // as "-1" or an overflowing length is.
    if (error != std::errc() || end != length.data() + length.size()) return std::nullopt;
  }
  // The 4 is the blank line's own "\r\n\r\n". With head_end 40 and a 5-byte body, the body is
  // bytes 44 to 48 and 49 bytes are erased.
  const size_t body_start = head_end + 4;
  while (buffer.size() - body_start < body_length) {
    if (Stopping()) return std::nullopt;
    if (!WaitReadable(fd)) continue;
    if (ReadAvailable(fd, buffer) == ReadResult::kEndOfStream && buffer.size() - body_start < body_length) {
      client_closed = true;
      return std::nullopt;
    }
  }
  request->body = buffer.substr(body_start, body_length);
  buffer.erase(0, body_start + body_length);
  return request;
}

HttpTestServer::HoldEnd HttpTestServer::HoldConnection(int fd, const std::string& target) {
  std::unique_lock lock(mutex_);
  // Read under the same lock as the insert below, so a release comes either wholly before this
  // hold or is seen by it.
  const std::uint64_t generation = release_generation_;
  held_.insert(target);
  changed_.notify_all();
  HoldEnd end;
  for (;;) {
    if (stopping_) {
      end = HoldEnd::kStopped;
      break;
    }
    if (release_generation_ != generation) {
      end = HoldEnd::kReleased;
      break;
    }
    // The poll takes up to a slice, and other threads need the mutex meanwhile. A release or stop
    // is therefore noticed at the next pass, not at once.
    lock.unlock();
    const bool hung_up = PeerHungUp(fd);
    lock.lock();
    if (hung_up) {
      ++closed_by_client_;
      end = HoldEnd::kClientClosed;
      break;
    }
  }
  // A hold that a release already uncounted is not counted off again,
  // whatever ended it.
  if (release_generation_ == generation) held_.erase(held_.find(target));
  return end;
}

bool HttpTestServer::WriteReply(int fd, const HttpTestReply& reply) {
  // Without a trickle, head and body go out in a single write. With one, the head goes first and
  // each body byte waits its turn: 100 bytes at 10 ms take at least a second.
  if (reply.trickle <= std::chrono::milliseconds::zero()) {
    return WriteAll(fd, WireHead(reply) + reply.body, kWriteTimeout);
  }
  if (!WriteAll(fd, WireHead(reply), kWriteTimeout)) return false;
  for (const char byte : reply.body) {
    if (!Pause(reply.trickle)) return false;
    if (!WriteAll(fd, std::string(1, byte), kWriteTimeout)) {
      // The client dropped the request before its reply was all out.
      std::lock_guard lock(mutex_);
      ++closed_by_client_;
      return false;
    }
  }
  return true;
}

// Answers true after the full delay and false when the server is stopping. Other notifications on
// changed_ do not cut the delay short, since the wait rechecks the flag.
bool HttpTestServer::Pause(std::chrono::milliseconds delay) {
  if (delay <= std::chrono::milliseconds::zero()) return !Stopping();
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

// --- Authentication helpers -------------------------------------------------

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make four letters: "Man" is 0x4D616E, giving "TWFu". Without the casts a byte
    // above 127 could be negative and set the bits of its neighbours.
    const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += kAlphabet[(value >> 6) & 63];
    out += kAlphabet[value & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes remain, and the missing ones count as zero: "M" gives "TQ==" and "Ma" gives
    // "TWE=".
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += rest == 2 ? kAlphabet[(value >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  // RFC 1321: per-round shift amounts and the sine-derived constants.
  static constexpr std::array<std::uint32_t, 64> kShift = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  static constexpr std::array<std::uint32_t, 64> kSine = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

  // Padding: a 1 bit, zeros up to 56 bytes mod 64, then the bit length.
  std::string message(bytes);
  // The length is that of the input, without padding. A 3-byte input fills one 64-byte block; a
  // 60-byte one has no room left for the length and is padded to 128.
  const std::uint64_t bit_length = static_cast<std::uint64_t>(bytes.size()) * 8;
  message += static_cast<char>(0x80);
  while (message.size() % 64 != 56) message += '\0';
  for (int i = 0; i < 8; ++i) message += static_cast<char>((bit_length >> (8 * i)) & 0xFF);

  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
      words[i] = 0;
      for (int b = 0; b < 4; ++b) {
        // MD5 reads its words low byte first; building them by shifts gives the same result on any
        // machine.
        words[i] |= static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + 4 * i + b])) << (8 * b);
      }
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (std::uint32_t i = 0; i < 64; ++i) {
      std::uint32_t f;
      std::uint32_t g;
      if (i < 16) {
        // Each round mixes the state in its own way and visits the 16 words in its own order: step
        // 16 takes word 1, step 32 word 5 and step 48 word 0.
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // Must come before the registers move along, as it needs the old `a`. The sums are meant to
      // wrap at 32 bits.
      f += a + kSine[i] + words[g];
      a = d;
      d = c;
      c = b;
      // A left rotation. The shift amounts run from 4 to 23, so neither shift reaches 32, which
      // would be undefined.
      b += (f << kShift[i]) | (f >> (32 - kShift[i]));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }

  std::string hex;
  char digits[3];
  for (const std::uint32_t word : state) {
    for (int b = 0; b < 4; ++b) {
      // Low byte first again: the word 0xd98c1dd4 prints as "d41d8cd9". The buffer holds two
      // digits and the terminator.
      std::snprintf(digits, sizeof digits, "%02x", (word >> (8 * b)) & 0xFF);
      hex += digits;
    }
  }
  return hex;
}

HttpTestReply BasicChallenge(const std::string& realm) {
  HttpTestReply reply = HttpTestReply::Text(401, "Unauthorized");
  reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
  return reply;
}

bool HasBasicCredentials(const HttpTestRequest& request, const std::string& user, const std::string& password) {
  const std::string authorization = request.Header("Authorization");
  constexpr std::string_view kScheme = "Basic ";
  // The scheme ignores case, the encoded credentials do not. The prefix test also shields the
  // substr after it, which throws when the header is shorter than the scheme.
  return StartsWithNoCase(authorization, kScheme) &&
         Trim(std::string_view(authorization).substr(kScheme.size())) == Base64Encode(user + ":" + password);
}

HttpTestReply DigestChallenge(const std::string& realm, const std::string& nonce) {
  HttpTestReply reply = HttpTestReply::Text(401, "Unauthorized");
  reply.headers.emplace_back("WWW-Authenticate",
                             "Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"" + nonce + "\", algorithm=MD5");
  return reply;
}

bool HasDigestCredentials(const HttpTestRequest& request, const std::string& realm, const std::string& nonce,
                          const std::string& user, const std::string& password) {
  const std::string authorization = request.Header("Authorization");
  constexpr std::string_view kScheme = "Digest ";
  if (!StartsWithNoCase(authorization, kScheme)) return false;
  auto parameters = AuthParameters(std::string_view(authorization).substr(kScheme.size()));
  // operator[] adds an empty value for a missing parameter, so absent and empty are treated alike.
  // A missing algorithm means MD5.
  const std::string algorithm = parameters["algorithm"];
  if (!algorithm.empty() && !EqualsNoCase(algorithm, "MD5")) return false;
  // The realm and nonce must be the ones from the challenge, and the uri must equal the request's
  // target exactly, query included.
  if (parameters["username"] != user || parameters["realm"] != realm || parameters["nonce"] != nonce ||
      parameters["uri"] != request.target || parameters["qop"] != "auth" || parameters["nc"].empty() ||
      parameters["cnonce"].empty()) {
    return false;
  }
  // RFC 7616 with qop "auth": MD5(HA1:nonce:nc:cnonce:qop:HA2).
  const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
  // The method and target are part of the hash, so a response computed for a GET does not fit a
  // POST to the same target.
  const std::string ha2 = Md5Hex(request.method + ":" + request.target);
  const std::string expected =
      Md5Hex(ha1 + ":" + nonce + ":" + parameters["nc"] + ":" + parameters["cnonce"] + ":auth:" + ha2);
  return EqualsNoCase(parameters["response"], expected);
}

HttpTestServer::Handler RequireBasic(std::string realm, std::string user, std::string password,
                                     HttpTestServer::Handler inner) {
  // The handler owns its copies of the strings and of `inner`, so it may outlive the caller's
  // variables.
  return [realm = std::move(realm), user = std::move(user), password = std::move(password),
          inner = std::move(inner)](const HttpTestRequest& request) {
    if (!HasBasicCredentials(request, user, password)) return BasicChallenge(realm);
    // `inner` sees only requests with the right credentials; when it is empty they get a default
    // reply.
    return inner ? inner(request) : HttpTestReply{};
  };
}

HttpTestServer::Handler RequireDigest(std::string realm, std::string nonce, std::string user, std::string password,
                                      HttpTestServer::Handler inner) {
  return [realm = std::move(realm), nonce = std::move(nonce), user = std::move(user), password = std::move(password),
          inner = std::move(inner)](const HttpTestRequest& request) {
    // The same nonce goes out with every challenge, so a client can answer with one it received
    // earlier.
    if (!HasDigestCredentials(request, realm, nonce, user, password)) return DigestChallenge(realm, nonce);
    return inner ? inner(request) : HttpTestReply{};
  };
}

}  // namespace testsupport
