// The report pipe between the USB task and the main loop: bursts, the
// bound, and the departure that must not wait behind a backlog.
#include "cdrivers/common/usb_report_pipe.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cdrivers/common/logging.h"
#include "cdrivers/common/skeleton.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/usb_pipe_device.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes Numbered(int n) { return {0x5D, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}; }

// What Read gives, as text: "R<n>" for a numbered report, "L<count>",
// "U", "F<error>", "E" and "T".
std::string Take(UsbReportPipe& pipe, int timeoutMs = 0) {
  std::array<std::uint8_t, 16> buffer{};
  const UsbMessage m = pipe.ReadWithin(buffer, timeoutMs);
  switch (m.kind) {
    case UsbMessageKind::kReport:
      return "R" + std::to_string(buffer[1] << 8 | buffer[2]);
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
  for (int n = 0; n < kBurst; ++n) pipe.PostReport(Numbered(n));
  for (int n = 0; n < kBurst; ++n) ASSERT_EQ(Take(pipe), "R" + std::to_string(n));
  EXPECT_EQ(Take(pipe), "T");
}

TEST(UsbReportPipeTest, RefusedReportsAreCountedWhereTheyWentMissing) {
  UsbReportPipe pipe(3);
  ASSERT_TRUE(pipe.Create());
  for (int n = 1; n <= 5; ++n) pipe.PostReport(Numbered(n));
  EXPECT_EQ(Take(pipe), "R1");
  pipe.PostReport(Numbered(6));  // room again
  pipe.PostReport(Numbered(7));
  const std::vector<std::string> expected = {"R2", "R3", "L2", "R6", "L1", "T"};
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < expected.size(); ++i) taken.push_back(Take(pipe));
  EXPECT_EQ(taken, expected);
}

// However full the queue, a departure or a failed read is taken next, and
// a pause that waits for one ends when it comes, not when reports do.
TEST(UsbReportPipeTest, DepartureAndReadFailureGoBeforeTheBacklog) {
  UsbReportPipe pipe(2);
  ASSERT_TRUE(pipe.Create());
  for (int n = 1; n <= 4; ++n) pipe.PostReport(Numbered(n));
  EXPECT_FALSE(pipe.WaitForEvent(10ms));
  pipe.PostUnplugged();
  pipe.PostReadFailed(-7);
  EXPECT_TRUE(pipe.WaitForEvent(0ms));
  const std::vector<std::string> expected = {"U", "F-7", "R1", "R2", "L2", "T"};
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < expected.size(); ++i) taken.push_back(Take(pipe));
  EXPECT_EQ(taken, expected);
}

TEST(UsbReportPipeTest, DescriptorIsReadableWhileSomethingIsThere) {
  UsbReportPipe pipe;
  ASSERT_TRUE(pipe.Create());
  EXPECT_FALSE(Readable(pipe));
  pipe.PostReport(Numbered(1));
  pipe.PostUnplugged();
  EXPECT_TRUE(Readable(pipe));
  ASSERT_TRUE(pipe.TakeEvent().has_value());
  EXPECT_TRUE(Readable(pipe));
  EXPECT_EQ(Take(pipe), "R1");
  EXPECT_FALSE(Readable(pipe));
  EXPECT_FALSE(pipe.HasMessages());
  // The end stays readable, as a closed stream does.
  pipe.CloseWriteEnd();
  EXPECT_TRUE(Readable(pipe));
  EXPECT_EQ(Take(pipe), "E");
  EXPECT_EQ(Take(pipe), "E");
}

// Lost and unserved reports each leave one level-4 line with their count;
// the loop's read and the acknowledgement wait both tell of a loss.
TEST(UsbReportPipeTest, LostAndUnservedReportsAreLogged) {
  const DriverProfile profile = UsbDriverProfile({.tag = "USB: ",
                                                  .banner = "",
                                                  .longestHostPacket = 62,
                                                  .deviceReadSize = 100,
                                                  .logTextLimit = 195,
                                                  .hexDumpLimit = 254},
                                                 "pnx-test");
  HostCapture host(profile);
  UsbDeviceTable table;
  table.deviceWord = "TESTDEV";
  UsbPipeDevice device(table);
  ASSERT_TRUE(device.CreatePipe());
  constexpr int kFull = static_cast<int>(UsbReportPipe::kDefaultMostReports);
  std::array<std::uint8_t, 16> buffer{};
  const auto noEvent = [](const UsbMessage&) { ADD_FAILURE() << "no event was posted"; };

  for (int n = 0; n < kFull + 2; ++n) device.Pipe().PostReport(Numbered(n));
  for (int n = 0; n < kFull; ++n) ASSERT_EQ(device.ReadReport(buffer, noEvent), 3);
  EXPECT_EQ(device.ReadReport(buffer, noEvent), kNothingRead);

  for (int n = 0; n < kFull + 1; ++n) device.Pipe().PostReport(Numbered(n));
  EXPECT_EQ(device.ReadWithin(buffer, 0).kind, UsbMessageKind::kReport);
  device.Pipe().PostReport(Numbered(kFull + 1));  // after the loss
  int reports = 1;
  while (device.ReadWithin(buffer, 0).kind == UsbMessageKind::kReport) ++reports;
  EXPECT_EQ(reports, kFull + 1);
  EXPECT_EQ(buffer[1] << 8 | buffer[2], kFull + 1);

  for (int n = 0; n < 5; ++n) device.Pipe().PostReport(Numbered(n));
  device.DropQueuedReports();
  device.DropQueuedReports();  // nothing left: no line
  const std::vector<std::pair<int, std::string>> expected = {
      {kLogError, "USB: 2 TESTDEV reports lost: the driver fell behind"},
      {kLogError, "USB: 1 TESTDEV reports lost: the driver fell behind"},
      {kLogError, "USB: 5 TESTDEV reports dropped unserved"},
  };
  EXPECT_EQ(host.Logs(), expected);
}

}  // namespace
