// The report pipe between the USB task and the main loop: bursts, the
// bound, and the departure that keeps its place behind the reports read
// before it.
#include "cdrivers/common/usb_report_pipe.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cdrivers/common/tests/numbered_report.h"

namespace {

using namespace std::chrono_literals;
// What Read gives, as text: "R<n>" for a numbered report, "L<count>",
// "U", "F<error>", "E" and "T".
std::string Take(UsbReportPipe& pipe, int timeoutMs = 0) {
  std::array<std::uint8_t, 16> buffer{};
  const UsbMessage m = pipe.ReadWithin(buffer, timeoutMs);
  switch (m.kind) {
    case UsbMessageKind::kReport:
      return "R" + std::to_string(ReportNumber(buffer.data()));
    case UsbMessageKind::kLost:
      return "L" + std::to_string(m.count);
    case UsbMessageKind::kUnplugged:
      return "U";
    case UsbMessageKind::kReadFailed:
      return "F" + std::to_string(m.error);
    case UsbMessageKind::kEnd:
      return "E";
    case UsbMessageKind::kTimeout:
      return "T";
    default:
      return "?";
  }
}

bool Readable(const UsbReportPipe& pipe) {
  pollfd waiter{pipe.ReadDescriptor(), POLLIN, 0};
  return poll(&waiter, 1, 0) == 1;
}

TEST(UsbReportPipeTest, ABurstComesWholeAndInOrder) {
  UsbReportPipe pipe;
  ASSERT_TRUE(pipe.Create());
  constexpr int kBurst = 5000;
  for (int n = 0; n < kBurst; ++n) pipe.PostReport(NumberedReport(n));
  for (int n = 0; n < kBurst; ++n) ASSERT_EQ(Take(pipe), "R" + std::to_string(n));
  EXPECT_EQ(Take(pipe), "T");
}

TEST(UsbReportPipeTest, RefusedReportsAreCountedWhereTheyWentMissing) {
  UsbReportPipe pipe(3);
  ASSERT_TRUE(pipe.Create());
  for (int n = 1; n <= 5; ++n) pipe.PostReport(NumberedReport(n));
  EXPECT_EQ(Take(pipe), "R1");
  pipe.PostReport(NumberedReport(6));  // room again
  pipe.PostReport(NumberedReport(7));
  const std::vector<std::string> expected = {"R2", "R3", "L2", "R6", "L1", "T"};
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < expected.size(); ++i) taken.push_back(Take(pipe));
  EXPECT_EQ(taken, expected);
}

// However full the queue, a departure or a failed read is never refused;
// it is taken after the reports read before it, and a pause that waits for
// one ends when it comes, not when reports do.
TEST(UsbReportPipeTest, DepartureAndReadFailureKeepTheirPlaceAfterTheBacklog) {
  UsbReportPipe pipe(2);
  ASSERT_TRUE(pipe.Create());
  for (int n = 1; n <= 4; ++n) pipe.PostReport(NumberedReport(n));
  EXPECT_FALSE(pipe.WaitForEvent(10ms));
  pipe.PostUnplugged();
  pipe.PostReadFailed(-7);
  EXPECT_TRUE(pipe.WaitForEvent(0ms));
  const std::vector<std::string> expected = {"R1", "R2", "L2", "U", "F-7", "T"};
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < expected.size(); ++i) taken.push_back(Take(pipe));
  EXPECT_EQ(taken, expected);
  EXPECT_FALSE(pipe.WaitForEvent(0ms));
}

// Dropping the backlog keeps the news behind it.
TEST(UsbReportPipeTest, DroppedReportsLeaveTheDeparture) {
  UsbReportPipe pipe(2);
  ASSERT_TRUE(pipe.Create());
  for (int n = 1; n <= 3; ++n) pipe.PostReport(NumberedReport(n));
  pipe.PostUnplugged();
  EXPECT_EQ(pipe.DropReports(), 3u);
  EXPECT_EQ(Take(pipe), "U");
  EXPECT_EQ(Take(pipe), "T");
}

// Every message carries its place in the order of arrival, however long it
// waits to be taken: what was queued at a moment is told from what came
// after it (an acknowledgement queued before a write answers nothing).
TEST(UsbReportPipeTest, MessagesAreNumberedAsTheyArrive) {
  UsbReportPipe pipe(2);
  ASSERT_TRUE(pipe.Create());
  pipe.PostReport(NumberedReport(1));
  pipe.PostReport(NumberedReport(2));
  const std::uint64_t queuedBefore = pipe.Arrived();
  pipe.PostReport(NumberedReport(3));  // refused: the bound is 2
  pipe.PostUnplugged();
  std::array<std::uint8_t, 16> buffer{};
  std::vector<std::uint64_t> arrivals;
  for (UsbMessage m = pipe.ReadWithin(buffer, 0); m.kind != UsbMessageKind::kTimeout; m = pipe.ReadWithin(buffer, 0)) {
    arrivals.push_back(m.arrival);
  }
  EXPECT_EQ(queuedBefore, 2u);
  EXPECT_EQ(arrivals, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(pipe.Arrived(), 4u);
}

TEST(UsbReportPipeTest, DescriptorIsReadableWhileSomethingIsThere) {
  UsbReportPipe pipe;
  ASSERT_TRUE(pipe.Create());
  EXPECT_FALSE(Readable(pipe));
  pipe.PostReport(NumberedReport(1));
  pipe.PostUnplugged();
  EXPECT_TRUE(Readable(pipe));
  EXPECT_EQ(Take(pipe), "R1");
  EXPECT_TRUE(Readable(pipe));
  EXPECT_EQ(Take(pipe), "U");
  EXPECT_FALSE(Readable(pipe));
  EXPECT_FALSE(pipe.HasMessages());
  // The end stays readable, as a closed stream does.
  pipe.CloseWriteEnd();
  EXPECT_TRUE(Readable(pipe));
  EXPECT_EQ(Take(pipe), "E");
  EXPECT_EQ(Take(pipe), "E");
}

}  // namespace
