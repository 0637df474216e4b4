// Line drivers against a device that floods the link with bare line ends at
// full speed, over each transport: the driver's memory stays bounded and the
// host's commands are still answered promptly, because the port reads come
// in bounded helpings and the event loop serves the host between them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/deadline.h"
#include "tests/support/driver_launch.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/e2e/line_driver_ready.h"
#include "tests/support/process_memory.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

constexpr auto kFloodFor = 6s;
constexpr auto kAnswerWithin = 2s;
// What the flood may add to the driver's resident memory at most (a driver
// of a few megabytes stays well under 64 MB).
constexpr long kGrowthLimitKb = 32 * 1024;

struct FloodCase {
  const char* name;
  const char* program;
  const char* greeting;
  DeviceAt deviceAt;
  Transport transport;
  // Waits until the driver object is there to take the host's commands.
  std::function<bool(LaunchedDriver&, LineDevice&)> ready;
  // Sends host command number `n` and waits for its answer.
  std::function<bool(LaunchedDriver&, int n, std::chrono::milliseconds within)> command;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

bool BoardAcknowledges(LaunchedDriver& driver, int n, std::chrono::milliseconds within) {
  const std::string id = std::to_string(100 + n);
  return driver.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", id}})) &&
         driver.Stream().WaitForKey("ACK", {{"PkID", id}}, within).has_value();
}

bool ShadesRefuseWithALine(LaunchedDriver& driver, int n, std::chrono::milliseconds within) {
  const std::string mcmd = "marker" + std::to_string(n);
  return driver.Host().Send(EncodeKeyValue({{"mcmd", mcmd}, {"addr", "A1"}})) &&
         driver.Stream().WaitForLog("unsupported command: " + mcmd, within).has_value();
}

const FloodCase kCases[] = {
    {"BoardlineTcp", "boardline", "arduino:e2e", DeviceAt::ThirdAndSecondLast, Transport::Tcp, BoardReady,
     BoardAcknowledges},
    {"BoardlinePty", "boardline", "arduino:e2e", DeviceAt::ThirdAndSecondLast, Transport::Pty, BoardReady,
     BoardAcknowledges},
    {"ShadelineTcp", "shadeline", "SOMFY:e2e", DeviceAt::LastTwo, Transport::Tcp, ShadesReady,
     ShadesRefuseWithALine},
    {"ShadelinePty", "shadeline", "SOMFY:e2e", DeviceAt::LastTwo, Transport::Pty, ShadesReady,
     ShadesRefuseWithALine},
};

class LineFloodTest : public ::testing::TestWithParam<FloodCase> {
 protected:
  // Freed memory held back by a sanitizer would be counted as the driver's.
  void SetUp() override { LeaveOutSanitizerQuarantine(); }
};

INSTANTIATE_TEST_SUITE_P(Drivers, LineFloodTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LineFloodTest, BareLineEndsAtFullSpeedLeaveMemoryBoundedAndTheHostServed) {
  const FloodCase& c = GetParam();
  auto device = MakeLineDevice(c.transport);
  ASSERT_TRUE(device->IsReady());
  LaunchedDriver driver;
  ASSERT_TRUE(driver.Start(device->CommandLine(ProgramPath(c.program), driver.HostPositions("e2e"), c.deviceAt),
                           c.greeting));
  ASSERT_TRUE(device->AwaitDriver()) << driver.Process().Output();
  ASSERT_TRUE(c.ready(driver, *device)) << Transcript(driver.Stream().Packets());
  const pid_t pid = driver.Process().Pid();
  const long before = ResidentKb(pid).value_or(0);
  ASSERT_GT(before, 0);

  std::atomic<bool> stop{false};
  std::thread flood([&] {
    std::string line_ends;
    for (int i = 0; i < 32 * 1024; ++i) line_ends += "\r\n";
    const Deadline deadline(kFloodFor);
    while (!stop && !deadline.Passed()) device->Write(line_ends);  // a full link only slows it down
  });

  int answered = 0;
  const Deadline deadline(kFloodFor - 1s);
  for (int n = 0; !deadline.Passed(); ++n) {
    const auto sent = std::chrono::steady_clock::now();
    const bool answer = c.command(driver, n, kAnswerWithin);
    EXPECT_TRUE(answer) << "command " << n << " not answered within " << kAnswerWithin.count() << " s";
    if (!answer) break;
    EXPECT_LE(std::chrono::steady_clock::now() - sent, kAnswerWithin);
    ++answered;
    const long now = ResidentKb(pid).value_or(0);
    EXPECT_LT(now - before, kGrowthLimitKb) << "resident " << now << " kB, " << before << " kB before the flood";
    std::this_thread::sleep_for(200ms);  // pacing of the host's commands, not a wait for a condition
  }
  stop = true;
  flood.join();
  EXPECT_GT(answered, 3);
  const long peak = PeakResidentKb(pid).value_or(0);
  EXPECT_LT(peak - before, kGrowthLimitKb) << "peak " << peak << " kB, " << before << " kB before the flood";

  ASSERT_TRUE(driver.Host().Send(EncodeCcm('Q')));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
}

}  // namespace
}  // namespace testsupport
