#include "tests/support/driver_end.h"
#include "tests/support/usb/usb_program_test.h"

#include <set>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// What a USB driver's profile pauses after the host's loss before it
// closes its device and ends.
constexpr auto kHostLossPause = 2s;

TEST_P(UsbProgramTest, NoDevicePresentEndsWithItsLines) {
  const UsbProgramRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartProgram(row));
  for (const std::string& line : row.notFoundLines) {
    EXPECT_TRUE(stream_.WaitForLog(row.tag + line, 5s)) << line << "\n" << stream_.Transcript();
  }
  EXPECT_EQ(driver_->WaitForExit(kPauseBeforeAFatalEnd + kExitAfterTheEnd), 255);
}

TEST_P(UsbProgramTest, StartsWithTheDevicePresentAndQuits) {
  const UsbProgramRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(PlugAndStart(*device_, row));
  EXPECT_EQ(device_->Device().Claimed(), std::set<int>{0});
  host_.Send(EncodeCCcm('Q'));
  EXPECT_TRUE(stream_.WaitForLog(std::string(row.tag) + " service function has been asked to quit.", 5s))
      << stream_.Transcript();
  EXPECT_EQ(driver_->WaitForExit(kExitAfterTheEnd), 0);
}

TEST_P(UsbProgramTest, HostCommandsBecomeTheInterfacesReports) {
  const UsbProgramRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(PlugAndStart(*device_, row));
  for (const UsbCommandCase& c : row.commands) {
    SCOPED_TRACE(c.name);
    device_->Device().ClearWrites();
    EXPECT_EQ(SendAndEcho(EncodeCHostPacket(c.fields, c.header)), c.status);
    EXPECT_EQ(device_->Device().Writes(), c.writes);
  }
  // Every report was acknowledged: no wait ran out.
  if (!row.unansweredLine.empty()) {
    EXPECT_FALSE(stream_.WaitForLog(row.tag + row.unansweredLine, 100ms));
  }
}

// Every wait watches the host: a quit behind commands the silent interface
// keeps waiting ends the driver at once, and the commands not carried out
// are dropped without an answer.
TEST_P(UsbProgramTest, AQuitEndsADriverWaitingOnItsInterfaceAtOnce) {
  const UsbProgramRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(PlugAndStart(*device_, row));
  ASSERT_NO_FATAL_FAILURE(StartWaitingCommands(*device_, row));
  const auto quitAt = std::chrono::steady_clock::now();
  host_.Send(EncodeCCcm('Q'));
  ExpectHostLinkClosedWithin(host_, *driver_, quitAt, 2s);
  EXPECT_LE(EchoesReceived(), row.waitingAnsweredAtMost) << stream_.Transcript();
}

// The host's loss ends it too, after the profile's pause before the close.
TEST_P(UsbProgramTest, TheHostsLossEndsADriverWaitingOnItsInterface) {
  const UsbProgramRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(PlugAndStart(*device_, row));
  ASSERT_NO_FATAL_FAILURE(StartWaitingCommands(*device_, row));
  host_.CloseClient();
  EXPECT_TRUE(WaitForExitAfterHostLoss(*driver_, 2s + kHostLossPause).has_value());
}

// Reports heard while a command waits reach the host as they come, not
// once the command is over.
TEST_P(UsbProgramTest, ReportsHeardDuringAWaitReachTheHostAtOnce) {
  const UsbProgramRow& row = GetParam();
  if (row.heardDuringWait.empty()) GTEST_SKIP() << row.program << " has no wait that meets reports";
  ASSERT_NO_FATAL_FAILURE(PlugAndStart(*device_, row));
  ASSERT_NO_FATAL_FAILURE(StartWaitingCommands(*device_, row));
  device_->Device().PushIn(row.heardDuringWait);
  const auto report = NextReport(1s);
  ASSERT_TRUE(report.has_value()) << stream_.Transcript();
  EXPECT_EQ(report->raw, row.heardAtHost);
  EXPECT_EQ(EchoesReceived(), 0) << "the command was still waiting";
}

}  // namespace

void PrintTo(const UsbProgramRow& row, std::ostream* out) { *out << row.program; }

std::string ProgramNameOf(const testing::TestParamInfo<UsbProgramRow>& info) { return info.param.program; }

}  // namespace testsupport
