#include "tests/support/usb/usb_program_test.h"

#include <set>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

TEST_P(UsbProgramTest, NoDevicePresentEndsWithItsLines) {
  const UsbProgramRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartProgram(row));
  for (const std::string& line : row.notFoundLines) {
    EXPECT_TRUE(stream_.WaitForLog(row.tag + line, 5s)) << line << "\n" << stream_.Transcript();
  }
  EXPECT_EQ(driver_->WaitForExit(5s), 255);
}

TEST_P(UsbProgramTest, StartsWithTheDevicePresentAndQuits) {
  const UsbProgramRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(PlugAndStart(*device_, row));
  EXPECT_EQ(device_->Device().Claimed(), std::set<int>{0});
  host_.Send(EncodeCCcm('Q'));
  EXPECT_TRUE(stream_.WaitForLog(std::string(row.tag) + " service function has been asked to quit.", 5s))
      << stream_.Transcript();
  EXPECT_EQ(driver_->WaitForExit(5s), 0);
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

}  // namespace

void PrintTo(const UsbProgramRow& row, std::ostream* out) { *out << row.program; }

std::string ProgramNameOf(const testing::TestParamInfo<UsbProgramRow>& info) { return info.param.program; }

}  // namespace testsupport
