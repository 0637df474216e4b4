#include "tests/support/fake_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

constexpr std::chrono::milliseconds kWriteTimeout(5000);
// A request head longer than this is refused; no test needs one.
constexpr size_t kLargestHead = 64 * 1024;
constexpr std::string_view kEndOfHead = "\r\n\r\n";

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 411:
      return "Length Required";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

std::string Serialize(const HttpAnswer& answer) {
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + ReasonPhrase(answer.status) + "\r\n";
  out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  out += "Connection: close\r\n";
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  out += answer.body;
  return out;
}

// Parses the head (request line and headers, without the blank line).
// False when the request line is not "METHOD TARGET VERSION".
bool ParseHead(std::string_view head, HttpRequest& request) {
  request.head.assign(head);
  size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const size_t first_blank = request_line.find(' ');
  const size_t second_blank = request_line.find(' ', first_blank == std::string_view::npos ? 0 : first_blank + 1);
  if (first_blank == std::string_view::npos || second_blank == std::string_view::npos) return false;
  request.method.assign(request_line.substr(0, first_blank));
  request.target.assign(request_line.substr(first_blank + 1, second_blank - first_blank - 1));
  request.version.assign(request_line.substr(second_blank + 1));
  while (line_end != std::string_view::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(TrimBlanks(line.substr(0, colon)), TrimBlanks(line.substr(colon + 1)));
  }
  return true;
}

bool ParseLength(const std::string& text, size_t& length) {
  if (text.empty() || text.size() > 9) return false;
  length = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

}  // namespace

// --- HttpRequest / HttpAnswer ---

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameText(key, name)) return value;
  }
  return "";
}

HttpAnswer HttpAnswer::Json(std::string body, int status) {
  HttpAnswer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", "application/json");
  answer.body = std::move(body);
  return answer;
}

HttpAnswer HttpAnswer::Status(int status, std::string body) {
  HttpAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

HttpAnswer HttpAnswer::Hold() {
  HttpAnswer answer;
  answer.hold = true;
  return answer;
}

// --- ScriptedHttpServer ---

struct ScriptedHttpServer::Connection {
  UniqueFd fd;
  std::string input;
  bool held = false;
  bool sent_continue = false;
};

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ListenOnLoopback(0, port_);
  int wake[2];
  if (!listener_.valid() || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    listener_.reset();
    return;
  }
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  if (thread_.joinable()) {
    const char stop = 1;
    while (::write(wake_write_.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
}

std::vector<HttpRequest> ScriptedHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t ScriptedHttpServer::HeldCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

bool ScriptedHttpServer::WaitForHeld(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

bool ScriptedHttpServer::WaitForRequests(const std::function<bool(const std::vector<HttpRequest>&)>& done,
                                         std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(requests_); });
}

std::optional<HttpRequest> ScriptedHttpServer::WaitForRequest(const std::function<bool(const HttpRequest&)>& match,
                                                              std::chrono::milliseconds timeout) {
  std::optional<HttpRequest> found;
  WaitForRequests(
      [&](const std::vector<HttpRequest>& requests) {
        const auto it = std::find_if(requests.begin(), requests.end(), match);
        if (it != requests.end()) found = *it;
        return found.has_value();
      },
      timeout);
  return found;
}

void ScriptedHttpServer::Serve() {
  std::vector<Connection> connections;
  for (;;) {
    std::vector<pollfd> watched;
    watched.push_back({wake_read_.get(), POLLIN, 0});
    watched.push_back({listener_.get(), POLLIN, 0});
    for (const auto& connection : connections) watched.push_back({connection.fd.get(), POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    // Connections are looked at before new ones are added, so the indexes
    // of `watched` still match.
    for (size_t i = connections.size(); i-- > 0;) {
      if (watched[i + 2].revents == 0) continue;
      if (!ReadFrom(connections[i])) connections.erase(connections.begin() + static_cast<long>(i));
    }
    if (watched[1].revents != 0) {
      for (;;) {
        UniqueFd accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!accepted.valid()) break;
        Connection connection;
        connection.fd = std::move(accepted);
        connections.push_back(std::move(connection));
      }
    }
  }
}

bool ScriptedHttpServer::ReadFrom(Connection& connection) {
  const bool ended = ReadAvailable(connection.fd.get(), connection.input) == ReadResult::kEndOfStream;
  if (connection.held) {
    // Nothing more is read from a held request; the client may give up.
    connection.input.clear();
    return !ended;
  }
  return Answer(connection) && !ended;
}

bool ScriptedHttpServer::Answer(Connection& connection) {
  const size_t head_end = connection.input.find(kEndOfHead);
  if (head_end == std::string::npos) {
    if (connection.input.size() <= kLargestHead) return true;
    WriteAll(connection.fd.get(), Serialize(HttpAnswer::Status(431)), kWriteTimeout);
    return false;
  }
  HttpRequest request;
  if (!ParseHead(std::string_view(connection.input).substr(0, head_end), request)) {
    WriteAll(connection.fd.get(), Serialize(HttpAnswer::Status(400)), kWriteTimeout);
    return false;
  }
  if (!request.Header("Transfer-Encoding").empty()) {
    // Only bodies of announced length are understood here.
    WriteAll(connection.fd.get(), Serialize(HttpAnswer::Status(411)), kWriteTimeout);
    return false;
  }
  size_t body_length = 0;
  const std::string announced = request.Header("Content-Length");
  if (!announced.empty() && !ParseLength(announced, body_length)) {
    WriteAll(connection.fd.get(), Serialize(HttpAnswer::Status(400)), kWriteTimeout);
    return false;
  }
  const size_t body_start = head_end + kEndOfHead.size();
  if (connection.input.size() - body_start < body_length) {
    if (SameText(request.Header("Expect"), "100-continue") && !connection.sent_continue) {
      connection.sent_continue = true;
      WriteAll(connection.fd.get(), "HTTP/1.1 100 Continue\r\n\r\n", kWriteTimeout);
    }
    return true;
  }
  request.body = connection.input.substr(body_start, body_length);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();

  const HttpAnswer answer = handler_ ? handler_(request) : HttpAnswer::Status(404);
  if (answer.hold) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++held_;
    }
    changed_.notify_all();
    connection.held = true;
    connection.input.clear();
    return true;
  }
  WriteAll(connection.fd.get(), Serialize(answer), kWriteTimeout);
  return false;
}

// --- FakeBridge ---

FakeBridge::FakeBridge(std::string user)
    : user_(std::move(user)), server_([this](const HttpRequest& request) { return Handle(request); }) {}

void FakeBridge::SetLight(int number, std::string json) {
  std::lock_guard<std::mutex> lock(mutex_);
  lights_[number] = std::move(json);
}

void FakeBridge::RemoveLight(int number) {
  std::lock_guard<std::mutex> lock(mutex_);
  lights_.erase(number);
}

void FakeBridge::SetZigbeeChannel(std::optional<int> channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  zigbee_channel_ = channel;
}

void FakeBridge::OmitConfig() {
  std::lock_guard<std::mutex> lock(mutex_);
  has_config_ = false;
}

void FakeBridge::Script(const std::string& method, const std::string& path, HttpAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_[{method, path}] = std::move(answer);
}

void FakeBridge::HoldEverything() {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_ = true;
}

std::string FakeBridge::ErrorArray(int type, const std::string& address, const std::string& description) {
  return "[{\"error\":{\"type\":" + std::to_string(type) + ",\"address\":\"" + address + "\",\"description\":\"" +
         description + "\"}}]";
}

HttpAnswer FakeBridge::Handle(const HttpRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (hold_) return HttpAnswer::Hold();
  const auto scripted = scripted_.find({request.method, request.target});
  if (scripted != scripted_.end()) return scripted->second;

  const std::string prefix = "/api/" + user_;
  const std::string& target = request.target;
  if (target.compare(0, prefix.size(), prefix) != 0 ||
      (target.size() > prefix.size() && target[prefix.size()] != '/')) {
    return HttpAnswer::Json(ErrorArray(1, "/", "unauthorized user"));
  }
  return HandleForUser(request, target.substr(prefix.size()));
}

HttpAnswer FakeBridge::HandleForUser(const HttpRequest& request, const std::string& tail) {
  const std::string lights = "/lights";
  if (request.method == "GET" && (tail.empty() || tail == "/")) return HttpAnswer::Json(FullState());
  if (request.method == "GET" && tail == lights) return HttpAnswer::Json(LightsObject());
  if (tail.compare(0, lights.size() + 1, lights + "/") == 0) {
    std::string rest = tail.substr(lights.size() + 1);
    const bool state = rest.size() > 6 && rest.compare(rest.size() - 6, 6, "/state") == 0;
    if (state) rest.resize(rest.size() - 6);
    const bool numeric = !rest.empty() && rest.size() < 9 &&
                         std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto light = numeric ? lights_.find(std::stoi(rest)) : lights_.end();
    if (light == lights_.end()) {
      return HttpAnswer::Json(ErrorArray(3, tail, "resource, " + tail + ", not available"));
    }
    if (request.method == "GET" && !state) return HttpAnswer::Json(light->second);
    if (request.method == "PUT" && state) {
      return HttpAnswer::Json("[{\"success\":{\"" + tail + "\":\"updated\"}}]");
    }
  }
  return HttpAnswer::Json(ErrorArray(4, tail, "method, " + request.method + ", not available for resource, " + tail));
}

std::string FakeBridge::LightsObject() const {
  std::string out = "{";
  for (const auto& [number, json] : lights_) {
    if (out.size() > 1) out += ",";
    out += "\"" + std::to_string(number) + "\":" + json;
  }
  return out + "}";
}

std::string FakeBridge::FullState() const {
  // A real bridge lists its registered users in the config; the user name
  // thus appears in the reply as well as in the request.
  std::string state = "{\"lights\":" + LightsObject() + ",\"groups\":{}";
  if (has_config_) {
    state += ",\"config\":{\"name\":\"pnx test bridge\"";
    if (zigbee_channel_) state += ",\"zigbeechannel\":" + std::to_string(*zigbee_channel_);
    state += ",\"whitelist\":{\"" + user_ + "\":{\"name\":\"quillard#pnx\"}}}";
  }
  return state + ",\"schedules\":{}}";
}

}  // namespace testsupport
