// The board's driver object on a real port to a board that stops reading,
// over each transport and each way to the board: once it reads again it
// has every line of an acknowledged command, whole, and no line it was not
// sent whole (no fragment of a refused line glued to the next).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

INSTANTIATE_TEST_SUITE_P(TransportsAndPaths, StalledBoardTest,
                         testing::Combine(testing::ValuesIn(testsupport::kLineTransports),
                                          testing::Values(testsupport::WritePathKind::CommandLine,
                                                          testsupport::WritePathKind::RawData,
                                                          testsupport::WritePathKind::DebugToggle)),
                         testsupport::StallCaseName);

// 1,000 short values, a long one, and more short ones behind it, in one
// host write; then the way under test.
TEST_P(StalledBoardTest, TheBoardGetsOnlyWholeLinesAndEveryAcknowledgedOne) {
  std::vector<Command> commands;
  auto value = [&](const std::string& addr, const std::string& valu) {
    const std::string id = std::to_string(commands.size() + 100);
    commands.push_back({EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", addr}, {"Valu", valu}, {"PkID", id}}),
                        addr + "=" + valu + "\r", id});
  };
  for (int i = 1; i <= 1000; ++i) value("u" + std::to_string(i), std::to_string(100000 + i));
  value("big", std::string(60000, '9'));
  for (int i = 1001; i <= 1100; ++i) value("u" + std::to_string(i), std::to_string(100000 + i));

  const WritePath path = PathKind() == testsupport::WritePathKind::CommandLine
                             ? WritePath{[&] { host_.Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}})); },
                                         "lamp=on\r"}
                             : HostPath(PathKind());
  ExpectOnlyWholeLinesOnceTheDeviceReadsAgain(commands, path);
}

}  // namespace
