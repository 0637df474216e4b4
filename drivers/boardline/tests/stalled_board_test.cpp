// The board's driver object on a real port to a board that stops reading,
// over each transport: a command it takes nothing of is given up without an
// acknowledgement, and the next one is acknowledged once it reads again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drivers/boardline/app.h"
#include "drivers/boardline/arduino.h"
#include "drivers/boardline/globals.h"
#include "drivers/boardline/rows.h"
#include "tests/support/stalled_device_driver.h"

namespace {

using testsupport::EncodeKeyValue;

class StalledBoardTest : public testsupport::StalledDeviceDriverTest {
 protected:
  StalledBoardTest()
      : StalledDeviceDriverTest({boardline::HostRow(), "arduino:unit", "arduino PNX connecting..."},
                                boardline::PortRow()) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StalledDeviceDriverTest::SetUp());
    Globals::gArduino = std::make_unique<cArduino>();
    Port().PortSetParent(Globals::gArduino.get());
    CommandSupportModule::SetUnitHandler(HandUnitCommandToBoard);
  }

  void TearDown() override {
    Globals::gAbstractedPort.reset();
    Globals::gArduino.reset();
    StalledDeviceDriverTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Transports, StalledBoardTest, testing::ValuesIn(testsupport::kLineTransports),
                         [](const auto& info) { return std::string(testsupport::NameOf(info.param)); });

TEST_P(StalledBoardTest, AValueTheBoardTakesNothingOfIsGivenUpAndTheNextGoesOnceItReads) {
  const std::string jam =
      EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "big"}, {"Valu", std::string(60000, 'v')}, {"PkID", "41"}});
  ExpectGivenUpThenAnsweredOnceTheDeviceReads(
      jam, [](const std::string& id) { return EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", id}}); },
      "lamp=on\r");
}

}  // namespace
