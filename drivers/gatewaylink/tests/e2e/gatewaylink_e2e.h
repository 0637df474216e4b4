// The one fixture of gatewaylink's end-to-end tests: the real program
// between a fake host and a fake controller on loopback. It starts the
// program, sends the host's commands (each with a packet id of its own)
// and, at the end, asks a program still running to quit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver_launch.h"
#include "tests/support/fake_controller.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace gatewaylink_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The connection id every test's driver is started with.
inline constexpr const char* kConnectionId = "e2e";
inline constexpr const char* kReadyLine = "Vera Quillard driver ready! v 1.4 (build 019) 11/29/2015";

// The program's command line: "IP" (or `first`), the host's positions, the
// Base64 credentials, then the controller's address and port.
inline std::vector<std::string> GatewayLinkCommandLine(const std::string& hostAddress, const std::string& hostPort,
                                                       const std::string& credentials, int controllerPort,
                                                       const std::string& first = "IP") {
  return {testsupport::ProgramPath("gatewaylink"), first, hostAddress, hostPort, kConnectionId, credentials,
          "127.0.0.1", std::to_string(controllerPort)};
}

// Base64 of "user:password" as the host passes it.
inline constexpr const char* kUserPass = "dXNlcjpwYXNz";  // user:pass

// How a test starts the program.
struct Launch {
  std::string credentials;
  // 0: the fake controller's port.
  int controllerPort = 0;
  std::string first = "IP";
  // At the test's end the host asks the driver to quit and it must end
  // cleanly (about a second's drain); otherwise it is killed.
  bool quitAtEnd = true;
};

class GatewayLinkTest : public ::testing::Test {
 protected:
  // A driver still running is asked to quit, and must end cleanly.
  void TearDown() override {
    if (!quitAtEnd_ || !driver_ || !driver_->Running()) return;
    host_.Send(testsupport::EncodeCcm('Q'));
    EXPECT_EQ(driver_->WaitForExit(), 0);
  }

  // Starts the program and waits for its greeting.
  void StartDriver(const Launch& launch = Launch()) {
    ASSERT_TRUE(host_.IsListening());
    ASSERT_TRUE(controller_.IsListening());
    const int port = launch.controllerPort ? launch.controllerPort : controller_.Port();
    ASSERT_TRUE(launched_.Start(
        GatewayLinkCommandLine("127.0.0.1", std::to_string(host_.Port()), launch.credentials, port, launch.first),
        std::string("Vera:") + kConnectionId));
    driver_ = &launched_.Process();
    quitAtEnd_ = launch.quitAtEnd;
  }

  // Ends the program now, whatever it is doing.
  void StopDriver() {
    launched_.Stop();
    driver_ = nullptr;
  }

  // Sends the commands in one host write, each with a PkID of its own;
  // answers the PkIDs.
  // Each command gets the packet id `idPrefix` + a number of its own.
  std::vector<std::string> SendTogether(const std::vector<Entries>& commands, const std::string& idPrefix = "") {
    std::string bytes;
    std::vector<std::string> ids;
    for (Entries entries : commands) {
      ids.push_back(idPrefix + std::to_string(++lastPacketId_));
      entries.emplace_back("PkID", ids.back());
      bytes += testsupport::EncodeKeyValue(entries);
    }
    sentAt_ = std::chrono::steady_clock::now();
    EXPECT_TRUE(host_.Send(bytes));
    return ids;
  }
  std::string Send(const Entries& command) { return SendTogether({command}).front(); }

  bool Acked(const std::string& id, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return stream_.WaitForKey("ACK", {{"PkID", id}}, timeout).has_value();
  }

  // The controller's action requests from number `from` on.
  std::vector<std::string> ActionsFrom(size_t from) const {
    std::vector<std::string> targets;
    const auto actions = controller_.ActionRequests();
    for (size_t i = from; i < actions.size(); ++i) targets.push_back(actions[i].target);
    return targets;
  }

  // How many action requests the controller saw holding `fragment`.
  size_t ActionsHolding(const std::string& fragment) const {
    const auto actions = ActionsFrom(0);
    return static_cast<size_t>(std::count_if(actions.begin(), actions.end(), [&](const std::string& target) {
      return target.find(fragment) != std::string::npos;
    }));
  }

  testsupport::FakeController controller_;
  testsupport::LaunchedDriver launched_;
  testsupport::FakeHost& host_ = launched_.Host();
  testsupport::HostPacketStream& stream_ = launched_.Stream();
  testsupport::DriverProcess* driver_ = nullptr;
  // When the last host write of commands left.
  std::chrono::steady_clock::time_point sentAt_;

 private:
  int lastPacketId_ = 0;
  bool quitAtEnd_ = true;
};

}  // namespace gatewaylink_test
