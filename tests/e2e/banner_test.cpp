// Every framework program started with exactly one argument prints its
// banner and ends, without reaching for the host.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// The program name also becomes the test's name suffix, so it must be unique in the table and hold
// only characters gtest accepts there.
struct Banner {
  const char* program;
  const char* argument;
  // Without line ends: the test adds "\r\n" to each, the last one included.
  std::vector<std::string> lines;
};

const Banner kBanners[] = {
    {"boardline",
     "ttyS0",
     {"Quillard Arduino Driver", "Copyright (c) the Quillard driver authors", "version 1 (build 001)"}},
    {"detectorlink",
     "ttyS0",
     {"Quillard Rosim Driver", "Copyright (c) the Quillard driver authors", "version 1 (build 001)"}},
    {"gatewaylink",
     "anything",
     {"Quillard Vera Driver", "Copyright (c) the Quillard driver authors", "version 1.4 (build 019)"}},
    {"lampbridge",
     "x",
     {"Quillard Phillips Hue Bridge Driver", "Copyright (c) the Quillard driver authors", "version 4 (build 009)"}},
    {"meterline",
     "ttyS0",
     {"Quillard Multimeter Driver", "Compatible with the radio shack model 22-812",
      "Copyright (c) the Quillard driver authors", "version 1.0"}},
    {"rangefinder",
     "/dev/ttyS0",
     {"Quillard MaxSonar driver", "Copyright (c) the Quillard driver authors", "version: 1.0"}},
    {"shadeline",
     "ttyS0",
     {"Quillard Somfy Driver", "Copyright (c) the Quillard driver authors", "version 1 (build 001)"}},
    {"tagreader",
     "ttyS0",
     {"Quillard RFID Driver", "Copyright (c) the Quillard driver authors", "version 2 (build 005)"}},
    {"thermoline",
     "ttyS0",
     {"Quillard DIY Thermostat Driver", "Copyright (c) the Quillard driver authors", "version 1 (build 001)"}},
};

// gtest finds this by argument-dependent lookup, so it must stay in Banner's namespace; without it
// a failure would show the struct's raw bytes.
void PrintTo(const Banner& banner, std::ostream* os) { *os << banner.program; }

class FrameworkBanner : public testing::TestWithParam<Banner> {};

TEST_P(FrameworkBanner, OneArgumentPrintsTheBannerAndEnds) {
  const Banner& banner = GetParam();
  FakeHost host;
  DriverProcess driver({ProgramPath(banner.program), banner.argument});
  // Waiting first lets the whole output arrive before it is compared. A program still running at
  // the timeout yields no status, which is unequal to 0 and fails here too.
  EXPECT_EQ(driver.WaitForExit(), 0);
  std::string expected;
  for (const auto& line : banner.lines) expected += line + "\r\n";
  // Compared whole, so extra text before, between or after the lines fails as well; meterline's
  // four lines must give exactly four "\r\n" endings.
  EXPECT_EQ(driver.Output(), expected);
  EXPECT_FALSE(host.Accept(100ms));
}

// Each program a test of its own, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(Programs, FrameworkBanner, testing::ValuesIn(kBanners),
                         [](const testing::TestParamInfo<Banner>& info) { return std::string(info.param.program); });

// The build lists every framework program; each needs its row above.
TEST(FrameworkBannerTable, NamesEveryFrameworkProgram) {
  // Sets make the order of the build's list and of the rows irrelevant.
  std::set<std::string> built;
  std::istringstream programs(PNX_FRAMEWORK_PROGRAMS);
  // "a,b" gives a and b; a trailing comma adds no empty name, but a space after a comma would stay
  // in the name and break the match.
  for (std::string program; std::getline(programs, program, ',');) built.insert(program);
  std::set<std::string> listed;
  for (const auto& banner : kBanners) listed.insert(banner.program);
  // Equality works both ways: a built program without a row fails, and so does a row whose program
  // is no longer built.
  EXPECT_EQ(listed, built);
}

}  // namespace
}  // namespace testsupport
