// A lighting bridge reached over HTTP, for tests of the drivers that talk to
// one: scripted lights behind the bridge's REST paths (/api/<user>,
// /api/<user>/lights, /api/<user>/lights/<n>, PUT
// /api/<user>/lights/<n>/state), served by an HttpTestServer on 127.0.0.1,
// with overrides for single paths and a switch that makes it hold every
// request.
//
// Tests wait for requests with a deadline; nothing here sleeps.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/http_test_server.h"

namespace testsupport {

class FakeBridge {
 public:
  explicit FakeBridge(std::string user = "pnx-test-user-0001");

  int Port() const { return server_.Port(); }
  const std::string& User() const { return user_; }
  // "/api/<user>" followed by `tail`.
  std::string Path(const std::string& tail = "") const { return "/api/" + user_ + tail; }

  // A light's JSON object, as text; replaces an earlier one of that number.
  void SetLight(int number, std::string json);
  void RemoveLight(int number);
  // The ZigBee channel of the bridge's config; nullopt leaves it out.
  void SetZigbeeChannel(std::optional<int> channel);
  // Leaves the whole "config" member out of the bridge state.
  void OmitConfig();

  // Answers requests of this method and path with `reply` from now on,
  // instead of what the scripted lights would give.
  void Script(const std::string& method, const std::string& path, HttpTestReply reply) {
    server_.SetReplyFor(method, path, std::move(reply));
  }
  // From now on every request is accepted and never answered.
  void HoldEverything() { server_.HoldEverything(); }

  // A bridge error array of one error.
  static std::string ErrorArray(int type, const std::string& address, const std::string& description);

  HttpTestServer& Server() { return server_; }

 private:
  HttpTestReply Handle(const HttpTestRequest& request);
  HttpTestReply HandleForUser(const HttpTestRequest& request, const std::string& tail);
  std::string LightsObject() const;
  std::string FullState() const;

  std::string user_;
  std::mutex mutex_;
  std::map<int, std::string> lights_;
  std::optional<int> zigbee_channel_ = 15;
  bool has_config_ = true;
  // Last member: the server's threads call Handle, so it must start after
  // (and stop before) everything above.
  HttpTestServer server_;
};

}  // namespace testsupport
