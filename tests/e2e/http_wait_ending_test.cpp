// The HTTP drivers while a request blocks them: gatewaylink renaming a unit,
// lampbridge sending a light's state, each with the peer holding that
// request. A quit, a ping or the host's loss ends the driver within 2 s
// wherever it stands (in the same write as the command that started the
// wait, behind more commands, or in a later write during the wait), and no
// command behind the one that started the wait reaches the peer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver_end.h"
#include "tests/support/driver_launch.h"
#include "tests/support/fake_bridge.h"
#include "tests/support/fake_controller.h"
#include "tests/support/host_packets.h"
#include "tests/support/http_test_server.h"
#include "tests/support/launcher.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr auto kEndsWithin = 2s;

// Both peers; each case uses the one its driver talks to.
struct Peers {
  FakeController controller;
  FakeBridge bridge;
};

// One driver and the wait under test.
struct DriverWait {
  const char* name;
  // Sets the peer to hold the wait's request, starts the driver and waits
  // until it is ready for commands.
  std::function<::testing::AssertionResult(Peers&, LaunchedDriver&)> start;
  Entries startsTheWait;
  Entries backlog[2];  // commands between it and the ending
  Entries behind;      // a command behind the ending
  // The held request has reached the peer.
  std::function<bool(Peers&)> waitBegan;
  // How many requests for the backlog's or the behind command's units
  // reached the peer.
  std::function<size_t(Peers&)> laterRequests;
};

// A home of switches 1 to 4, as the controller's first poll reply.
std::string HomeOfFourSwitches() {
  nlohmann::json devices = nlohmann::json::array();
  for (int id = 1; id <= 4; ++id) {
    devices.push_back({{"id", id}, {"name", "Switch " + std::to_string(id)}, {"category", 3}, {"status", "0"}});
  }
  return nlohmann::json{{"loadtime", 1}, {"dataversion", 1}, {"devices", devices}}.dump();
}

size_t ActionsFor(const FakeController& controller, const std::vector<int>& devices) {
  size_t count = 0;
  for (const auto& request : controller.ActionRequests()) {
    for (const int id : devices) {
      count += request.target.find("DeviceNum=" + std::to_string(id) + "&") != std::string::npos;
    }
  }
  return count;
}

const char* const kLight =
    R"({"type":"Extended color light","name":"lamp","state":{"on":true,"bri":254,"hue":10000,"sat":200,)"
    R"("xy":[0.3,0.3],"ct":300,"colormode":"xy","reachable":true}})";

size_t PutsFor(FakeBridge& bridge, const std::vector<int>& lights) {
  size_t count = 0;
  for (const auto& request : bridge.Server().Requests()) {
    for (const int light : lights) {
      count += request.method == "PUT" && request.target == bridge.Path("/lights/" + std::to_string(light) + "/state");
    }
  }
  return count;
}

const DriverWait kGatewaylinkRename = {
    "GatewaylinkRename",
    [](Peers& peers, LaunchedDriver& driver) {
      peers.controller.QueuePollJson(HomeOfFourSwitches());
      peers.controller.SetActionReplyFor("action=rename", HttpTestReply::Hold());
      auto started = driver.Start({ProgramPath("gatewaylink"), "IP", "127.0.0.1", std::to_string(driver.Host().Port()),
                                   "wait", "", "127.0.0.1", std::to_string(peers.controller.Port())},
                                  "Vera:wait");
      if (!started) return started;
      if (!driver.Stream().WaitForKey("NewVera", {{"addr", "4"}}, 10s)) {
        return ::testing::AssertionFailure() << "the units were never announced";
      }
      return ::testing::AssertionSuccess();
    },
    {{"mcmd", "RNam"}, {"addr", "2"}, {"DATA", "Porch"}},
    {{{"mcmd", "ON"}, {"addr", "3"}}, {{"mcmd", "OFF"}, {"addr", "3"}}},
    {{"mcmd", "ON"}, {"addr", "4"}},
    [](Peers& peers) {
      for (const auto& request : peers.controller.ActionRequests()) {
        if (request.target.find("action=rename") != std::string::npos) return true;
      }
      return false;
    },
    [](Peers& peers) {
      return ActionsFor(peers.controller, {3, 4});
    },
};

const DriverWait kLampbridgeRequest = {
    "LampbridgeRequest",
    [](Peers& peers, LaunchedDriver& driver) {
      for (const int light : {1, 2, 3}) peers.bridge.SetLight(light, kLight);
      peers.bridge.Script("PUT", peers.bridge.Path("/lights/1/state"), HttpTestReply::Hold());
      auto started = driver.Start({ProgramPath("lampbridge"), "IP", "127.0.0.1", std::to_string(driver.Host().Port()),
                                   "wait", peers.bridge.User(), "127.0.0.1", std::to_string(peers.bridge.Port())},
                                  "PhillipsHue:wait");
      if (!started) return started;
      for (const std::string light : {"1", "2", "3"}) {
        if (!driver.Stream().WaitForKey("SetValue", {{"addr", light}, {"UpDt", "True"}})) {
          return ::testing::AssertionFailure() << "light " << light << " was never reported";
        }
      }
      return ::testing::AssertionSuccess();
    },
    {{"mcmd", "ON"}, {"addr", "1"}},
    {{{"mcmd", "ON"}, {"addr", "2"}}, {{"mcmd", "OFF"}, {"addr", "2"}}},
    {{"mcmd", "ON"}, {"addr", "3"}},
    [](Peers& peers) { return PutsFor(peers.bridge, {1}) > 0; },
    [](Peers& peers) {
      return PutsFor(peers.bridge, {2, 3});
    },
};

enum class Ending { kQuit, kPing, kHostLost };
enum class Position { kSameWrite, kBehindABacklog, kDuringTheWait };

struct Case {
  std::string name;
  const DriverWait* wait;
  Ending ending;
  Position position;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HttpWaitEnding : public ::testing::TestWithParam<Case> {
 protected:
  std::string Command(Entries entries) {
    entries.emplace_back("PkID", std::to_string(++lastPacketId_));
    return EncodeKeyValue(entries);
  }

  // Writes `before`, the ending and the command behind it; answers when the
  // ending was written.
  Clock::time_point End(const std::string& before) {
    const Case& c = GetParam();
    std::string bytes = before;
    if (c.ending == Ending::kQuit) bytes += EncodeCcm('Q') + Command(c.wait->behind);
    if (c.ending == Ending::kPing) bytes += EncodeCcm('P') + Command(c.wait->behind);
    EXPECT_TRUE(bytes.empty() || launched_.Host().Send(bytes));
    if (c.ending == Ending::kHostLost) launched_.Host().CloseClient();
    return Clock::now();
  }

  Peers peers_;
  LaunchedDriver launched_;
  int lastPacketId_ = 0;
};

TEST_P(HttpWaitEnding, EndsTheDriverWhereverTheEndingStands) {
  const Case& c = GetParam();
  ASSERT_TRUE(c.wait->start(peers_, launched_));
  DriverProcess& driver = launched_.Process();

  std::string first = Command(c.wait->startsTheWait);
  if (c.position == Position::kBehindABacklog) {
    for (const Entries& command : c.wait->backlog) first += Command(command);
  }
  Clock::time_point ended;
  if (c.position == Position::kDuringTheWait) {
    ASSERT_TRUE(launched_.Host().Send(first));
    ASSERT_TRUE(launched_.Host().WaitUntil([&] { return c.wait->waitBegan(peers_); }, 5s))
        << "the request never reached the peer";
    ended = End("");
  } else {
    ended = End(first);
  }

  // The driver has ended once it closes its host link; what the process
  // does after that (a sanitizer's leak check among it) is not the
  // driver's. A host that went away sees only the process end.
  if (c.ending == Ending::kHostLost) {
    EXPECT_TRUE(WaitForExitAfterHostLoss(driver, kEndsWithin).has_value()) << "the driver did not end";
  } else {
    ExpectHostLinkClosedWithin(launched_.Host(), driver, ended, kEndsWithin);
  }
  EXPECT_EQ(c.wait->laterRequests(peers_), 0u) << "a command behind the one that started the wait was carried out";
}

std::vector<Case> AllCases() {
  const std::pair<const char*, Ending> endings[] = {
      {"Quit", Ending::kQuit}, {"Ping", Ending::kPing}, {"HostLost", Ending::kHostLost}};
  const std::pair<const char*, Position> positions[] = {{"InTheSameWrite", Position::kSameWrite},
                                                        {"BehindABacklog", Position::kBehindABacklog},
                                                        {"DuringTheWait", Position::kDuringTheWait}};
  std::vector<Case> cases;
  for (const DriverWait* wait : {&kGatewaylinkRename, &kLampbridgeRequest}) {
    for (const auto& [endingName, ending] : endings) {
      for (const auto& [positionName, position] : positions) {
        cases.push_back({std::string(wait->name) + endingName + positionName, wait, ending, position});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Waits, HttpWaitEnding, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace testsupport
