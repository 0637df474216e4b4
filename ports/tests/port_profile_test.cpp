// A device port takes its line settings and texts from the running
// program's own row; opening one without a row aborts instead of using
// another program's settings.
#include "ports/port_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "ports/serial_port_abstractor.h"
#include "ports/tests/test_port_row.h"

namespace {

using portstest::TestPortRow;

class PortProfile : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PortProfile, OpeningAPortBeforeARowIsInstalledAborts) {
  EXPECT_DEATH(cSerialPortAbstractor("ttyS0"), "programming error: a device port was opened before the driver");
}

TEST_F(PortProfile, ARowThatLeavesATextEmptyAborts) {
  ports::PortProfile no_prefix = TestPortRow();
  no_prefix.serial.failurePrefix.clear();
  EXPECT_DEATH(ports::InstallPortProfile(no_prefix),
               "programming error: the port row of \"testport\" leaves serial.failurePrefix empty");
  ports::PortProfile no_name = TestPortRow();
  no_name.network.name.clear();
  EXPECT_DEATH(ports::InstallPortProfile(no_name),
               "programming error: the port row of \"testport\" leaves network.name empty");
}

}  // namespace
