// In-process fixture for the driver's logic: its host socket connected to a
// fake host, its bridge settings pointed at a fake bridge, an empty light
// table. Host commands are handed to the dispatcher directly; what the
// driver sends is read back from the fake host.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hostlink/quillard_command.h"
#include "tests/support/fake_bridge.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"

namespace lampbridge_test {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Waits until everything the driver sent so far has reached the host.
  void Sync();
  // The key/value packets received (after a Sync) with this "addr".
  std::vector<testsupport::HostPacket> ReportsFor(const std::string& addr);
  // The texts of every log line received (after a Sync).
  std::vector<std::string> LogTexts();
  // Whether a log line containing `text` was received (after a Sync).
  bool Logged(const std::string& text);
  // The acknowledgements received (after a Sync), as their PkIDs.
  std::vector<std::string> AckedPacketIds();

  // A host key/value packet with these entries, handed to the dispatcher.
  void SendFromHost(const std::vector<std::pair<std::string, std::string>>& entries);

  // Requests that reached the bridge with this method, as their targets.
  std::vector<std::string> BridgeTargets(const std::string& method);

  testsupport::FakeHost host_;
  testsupport::HostPacketStream packets_{host_};
  testsupport::FakeBridge bridge_;

 private:
  int syncs_ = 0;
};

// One light as a test sets it up; LightJson gives it as the bridge would.
struct LightFixture {
  bool on = true;
  int bri = 254;
  int hue = 10000;
  int sat = 200;
  double x = 0.3;
  double y = 0.3;
  int ct = 300;
  std::string colormode = "xy";
};
nlohmann::json LightJson(const LightFixture& light);

}  // namespace lampbridge_test
