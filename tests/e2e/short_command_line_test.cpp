// Every framework line driver started with a command line that stops before
// the host's positions names the first position missing and ends with its
// own exit code, without reaching for the host or the device.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

struct ShortLine {
  const char* name;
  const char* program;
  // What follows the program.
  std::vector<std::string> arguments;
  int missingPosition;
  int exitCode;
};

void PrintTo(const ShortLine& line, std::ostream* os) { *os << line.name; }

// A device over TCP named, the connection id left off: the line stops
// after the host's port.
std::vector<std::string> IpWithoutConnectionId(const FakeHost& host) {
  return {"IP", "127.0.0.1", std::to_string(host.Port())};
}

class ShortCommandLine : public testing::TestWithParam<ShortLine> {};

TEST_P(ShortCommandLine, NamesTheMissingPositionAndEnds) {
  const ShortLine& line = GetParam();
  FakeHost host;
  std::vector<std::string> argv = {ProgramPath(line.program)};
  const auto arguments = line.arguments.empty() ? IpWithoutConnectionId(host) : line.arguments;
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  DriverProcess driver(argv);
  const auto status = driver.WaitForExit(10s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, line.exitCode);
  const std::string said = driver.Output() + driver.Errors();
  EXPECT_NE(said.find("the command line has no position " + std::to_string(line.missingPosition)), std::string::npos)
      << said;
  EXPECT_FALSE(host.Accept(100ms)) << "the host was reached";
}

const ShortLine kLines[] = {
    {"BoardlineIp", "boardline", {}, 4, 1},
    {"DetectorlinkIp", "detectorlink", {}, 4, 1},
    {"MeterlineIp", "meterline", {}, 4, 0},
    {"RangefinderIp", "rangefinder", {}, 4, 1},
    {"ShadelineIp", "shadeline", {}, 4, 1},
    {"TagreaderIp", "tagreader", {}, 4, 1},
    {"TagreaderSerial", "tagreader", {"ttyS0", "127.0.0.1"}, 3, 1},
    {"ThermolineIp", "thermoline", {}, 4, 1},
};

INSTANTIATE_TEST_SUITE_P(Programs, ShortCommandLine, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<ShortLine>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
