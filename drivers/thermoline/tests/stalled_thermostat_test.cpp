// The thermostat's driver object on a real port to a thermostat that stops
// reading, over each transport and each way to the thermostat: once it
// reads again it has every line of an acknowledged command, whole, and no
// line it was not sent whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drivers/thermoline/app.h"
#include "drivers/thermoline/diy_thermostat.h"
#include "drivers/thermoline/globals.h"
#include "drivers/thermoline/rows.h"
#include "tests/support/stalled_device_driver.h"

namespace {

using testsupport::EncodeKeyValue;

class StalledThermostatTest : public testsupport::StalledDeviceDriverTest {
 protected:
  StalledThermostatTest()
      : StalledDeviceDriverTest({thermoline::HostRow(), "qtherm:unit", "QTherm PNX connecting..."},
                                thermoline::PortRow()) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StalledDeviceDriverTest::SetUp());
    Globals::gDIYTherm = std::make_unique<cDIYThermostat>();
    Port().PortSetParent(Globals::gDIYTherm.get());
    CommandSupportModule::SetUnitHandler(HandUnitCommandToThermostat);
  }

  void TearDown() override {
    Globals::gAbstractedPort.reset();
    Globals::gDIYTherm.reset();
    StalledDeviceDriverTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(TransportsAndPaths, StalledThermostatTest,
                         testing::Combine(testing::ValuesIn(testsupport::kLineTransports),
                                          testing::Values(testsupport::WritePathKind::CommandLine,
                                                          testsupport::WritePathKind::RawData,
                                                          testsupport::WritePathKind::DebugToggle,
                                                          testsupport::WritePathKind::DriverLine)),
                         testsupport::StallCaseName);

// 1,000 heat set points, a long message, and more set points behind it, in
// one host write; then the way under test (the driver's own line: its
// start-up ping).
TEST_P(StalledThermostatTest, TheThermostatGetsOnlyWholeLinesAndEveryAcknowledgedOne) {
  std::vector<Command> commands;
  auto add = [&](std::vector<std::pair<std::string, std::string>> keys, const std::string& line) {
    const std::string id = std::to_string(commands.size() + 100);
    keys.emplace_back("PkID", id);
    commands.push_back({EncodeKeyValue(keys), line, id});
  };
  for (int i = 1; i <= 1000; ++i) {
    add({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", std::to_string(100000 + i)}},
        "heat=" + std::to_string(100000 + i) + "\r");
  }
  add({{"mcmd", "MESS"}, {"DATA", std::string(60000, 'm')}}, "mesg=" + std::string(60000, 'm') + "\r");
  for (int i = 1001; i <= 1100; ++i) {
    add({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", std::to_string(100000 + i)}},
        "heat=" + std::to_string(100000 + i) + "\r");
  }

  WritePath path;
  switch (PathKind()) {
    case testsupport::WritePathKind::CommandLine:
      path = {[&] { host_.Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "FAN"}})); }, "fanmode=on\r"};
      break;
    case testsupport::WritePathKind::DriverLine:
      path = {[] { Globals::gDIYTherm->DoPing(); }, "ping=\r"};
      break;
    default:
      path = HostPath(PathKind());
      break;
  }
  ExpectOnlyWholeLinesOnceTheDeviceReadsAgain(commands, path);
}

}  // namespace
