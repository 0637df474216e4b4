// A driver that forgets a row or an option it must state fails loudly at
// start-up, before it connects to anything, instead of running with another
// program's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/common/framework_driver.h"
#include "hostlink/tests/test_row.h"
#include "ports/tests/test_port_row.h"

namespace framework {
namespace {

// Drivers hold plain pointers to these rows, so the rows must outlive them; at namespace scope
// they last for the whole test run.
const hostlink::HostLinkProfile kHostRow = hostlink_test::TestRow();
const ports::PortProfile kPortRow = portstest::TestPortRow();

// The complete driver from which each test takes something away. It must itself pass every
// start-up check, or the tests would fail for a reason other than the one they name.
FrameworkDriver LineDriver() {
  FrameworkDriver driver;
  driver.hostRow = &kHostRow;
  driver.portRow = &kPortRow;
  driver.options.banner = {"banner"};
  driver.options.timeoutName = "Test";
  driver.options.hasDevicePort = true;
  driver.options.deviceLineName = "Test";
  driver.options.sliceMs = 200;
  // The hook has to be set but may answer nullptr here, since the banner path ends before a driver
  // object is needed.
  driver.makeDriverObject = []() -> iAbstractPortReceiver* { return nullptr; };
  return driver;
}

const std::vector<std::string> kBannerOnly = {"program", "banner"};

class StatedSettings : public ::testing::Test {
 protected:
  // The threadsafe style runs the death test in a freshly started copy of the test program. It is
  // set for each test because googletest restores its flags after every one.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StatedSettings, ACompleteDriverStarts) {
  // With every row and option stated the banner path runs and ends with 0.
  FrameworkDriver driver = LineDriver();
  driver.options.drainMs = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFrameworkDriver(kBannerOnly, driver), 0);
  // The output is compared in full, so an extra line would fail the test as well as a missing one.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "banner\r\n");
}

TEST_F(StatedSettings, AMissingRowOrOptionAbortsWithALineNamingIt) {
  struct Case {
    const char* what;
    void (*forget)(FrameworkDriver&);
    const char* message;
  };
  const Case cases[] = {
      {"host row", [](FrameworkDriver& d) { d.hostRow = nullptr; }, "does not state its host link row"},
      {"port row", [](FrameworkDriver& d) { d.portRow = nullptr; }, "testlink does not state its port row"},
      {"slice", [](FrameworkDriver& d) { d.options.sliceMs = 0; }, "the slice length of its main loop"},
      {"time-out name", [](FrameworkDriver& d) { d.options.timeoutName.clear(); }, "the name of its time-out line"},
      {"banner", [](FrameworkDriver& d) { d.options.banner.clear(); }, "its banner"},
      {"driver object", [](FrameworkDriver& d) { d.makeDriverObject = nullptr; }, "how its driver object is made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh driver for each round keeps the rows independent: exactly one thing is missing each
    // time.
    FrameworkDriver driver = LineDriver();
    c.forget(driver);
    // The abort happens in a child process, so the loop goes on. These arguments would otherwise
    // print the banner and return 0, so the checks must run even when only the banner is asked
    // for.
    EXPECT_DEATH(RunFrameworkDriver(kBannerOnly, driver), std::string("programming error: .*") + c.message);
  }
}

TEST_F(StatedSettings, ADriverWithoutAPortNeedsNoPortRow) {
  FrameworkDriver driver = LineDriver();
  driver.portRow = nullptr;
  driver.options.hasDevicePort = false;
  driver.options.drainMs = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFrameworkDriver(kBannerOnly, driver), 0);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace framework
