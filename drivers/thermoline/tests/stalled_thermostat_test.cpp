// The thermostat's driver object on a real port to a thermostat that stops
// reading, over each transport: a message it takes nothing of is given up
// without an acknowledgement, and the next command is acknowledged once it
// reads again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Transports, StalledThermostatTest, testing::ValuesIn(testsupport::kLineTransports),
                         [](const auto& info) { return std::string(testsupport::NameOf(info.param)); });

TEST_P(StalledThermostatTest, AMessageTheThermostatTakesNothingOfIsGivenUpAndTheNextGoesOnceItReads) {
  const std::string jam = EncodeKeyValue({{"mcmd", "MESS"}, {"DATA", std::string(60000, 'm')}, {"PkID", "41"}});
  ExpectGivenUpThenAnsweredOnceTheDeviceReads(
      jam,
      [](const std::string& id) {
        return EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70"}, {"PkID", id}});
      },
      "heat=70\r");
}

}  // namespace
