/*
 * Connects the driver's global state to a fake host and a fake bridge for each test, and reads
 * back what the driver sent. SetUp opens the host link, installs the command handler and then
 * resets the bridge settings and light table. Tests act, call Sync, and then query the received
 * packets through the filters here. Because the driver's state is global, TearDown undoes it
 * before the fakes are destroyed.
 */
#include "drivers/lampbridge/tests/driver_fixture.h"

#include "drivers/lampbridge/globals.h"
#include "drivers/lampbridge/host_row.h"
#include "drivers/lampbridge/hue_bridge.h"
#include "drivers/lampbridge/light_commands.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"

namespace lampbridge_test {

using testsupport::HostPacket;

void DriverTest::SetUp() {
  ASSERT_TRUE(host_.IsListening());
  ASSERT_TRUE(bridge_.Server().IsListening());
  hostlink::InstallProfile(lampbridge::HostRow());
  Globals::DoQuit = false;
  Globals::DebugMode = false;
  // The order matters: the fake host must already be listening when the driver connects, and the
  // connection must be accepted before its greeting can be read. Reading the greeting here also
  // keeps it out of the packets that tests look at.
  QuillardSupport::OpenQuillardConnection("127.0.0.1", host_.Port(), "unit");
  ASSERT_TRUE(host_.Accept());
  ASSERT_TRUE(QuillardSupport::WaitForQuillardConnection(5));
  ASSERT_EQ(host_.ReadGreeting(), "PhillipsHue:unit");
  CommandSupportModule::SetUnitHandler(HueBridge::DispatchLightCommand);

  // Each test has its own fake bridge with its own port, so the settings are written anew. An
  // empty table and channel 0 make the next scan behave as a first one.
  HueBridge::gHueUser = bridge_.User();
  HueBridge::gBridgeAddress = "127.0.0.1";
  HueBridge::gBridgePort = std::to_string(bridge_.Port());
  HueBridge::gLights.clear();
  HueBridge::gLastZigbeeChannel = 0;
}

void DriverTest::TearDown() {
  QuillardSupport::QuillardSocket.reset();
  CommandSupportModule::SetUnitHandler({});
  HueBridge::gLights.clear();
  HueBridge::gHueUser.clear();
  Globals::DebugMode = false;
  Globals::DoQuit = false;
}

void DriverTest::Sync() {
  // The marker follows earlier output on the same socket, so its arrival means that output has
  // arrived too. The counter makes each marker differ, or one from an earlier Sync could end the
  // wait too soon.
  const std::string marker = "sync marker " + std::to_string(++syncs_);
  QuillardSupport::QuillardSocket->SendLog(marker, 1);
  ASSERT_TRUE(packets_.WaitForLog(marker)) << "the driver's output did not reach the host";
}

std::vector<HostPacket> DriverTest::ReportsFor(const std::string& addr) {
  std::vector<HostPacket> reports;
  for (const auto& packet : packets_.Packets()) {
    if (packet.IsKeyValue() && packet.Key("addr") == addr) reports.push_back(packet);
  }
  return reports;
}

std::vector<std::string> DriverTest::LogTexts() {
  std::vector<std::string> texts;
  for (const auto& packet : packets_.Packets()) {
    if (packet.IsLog()) texts.push_back(packet.text);
  }
  return texts;
}

bool DriverTest::Logged(const std::string& text) {
  for (const auto& line : LogTexts()) {
    // A substring is enough, so tests can leave out the variable parts of a line.
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> DriverTest::AckedPacketIds() {
  std::vector<std::string> ids;
  for (const auto& packet : packets_.Packets()) {
    if (packet.IsKeyValue() && packet.Key("mcmd") == "ACK") ids.push_back(packet.Key("PkID"));
  }
  return ids;
}

void DriverTest::SendFromHost(const std::vector<std::pair<std::string, std::string>>& entries) {
  cQuillardCommand command;
  for (const auto& [key, value] : entries) command.SetMulti(key, value);
  CommandSupportModule::HandleIncomingCommand(command);
}

std::vector<std::string> DriverTest::BridgeTargets(const std::string& method) {
  std::vector<std::string> targets;
  for (const auto& request : bridge_.Server().Requests()) {
    if (request.method == method) targets.push_back(request.target);
  }
  return targets;
}

nlohmann::json LightJson(const LightFixture& light) {
  // A braced list becomes a JSON object when all its elements are pairs starting with a string.
  // The two numbers of "xy" do not fit that, so they become an array such as [0.3,0.3].
  return {{"type", "Extended color light"},
          {"name", "Hue lamp"},
          {"state",
           {{"on", light.on},
            {"bri", light.bri},
            {"hue", light.hue},
            {"sat", light.sat},
            {"xy", {light.x, light.y}},
            {"ct", light.ct},
            {"colormode", light.colormode},
            {"reachable", true}}}};
}

}  // namespace lampbridge_test
