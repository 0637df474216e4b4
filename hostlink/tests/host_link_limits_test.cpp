// What a fast or stuck host cannot do to a driver: nest packet dispatch
// without bound (the stack), or make it queue output without bound (memory).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/tests/host_link_fixture.h"
#include "runtime/event_loop.h"
#include "tests/support/deadline.h"

namespace hostlink_test {
namespace {

class HostLinkLimitsTest : public HostLinkTest {};

std::string Numbered(int n) {
  return testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", std::to_string(n)}});
}

// Each handler lets the host's next packet in while it runs the event loop,
// as a handler that logs or waits does. Dispatch nests up to the cap; past
// it the new packets wait in the buffer and are handled after, in order.
TEST_F(HostLinkLimitsTest, AHandlerThatReentersTheLoopNestsOnlyUpToTheCap) {
  ASSERT_TRUE(Connect(TestRow()));
  constexpr int kPackets = 5 * cQuillardDeviceSocket::kMaxDispatchDepth;
  std::vector<int> order;
  int deepest = 0;
  CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
    const int n = std::stoi(command.GetMulti("PkID"));
    order.push_back(n);
    deepest = std::max(deepest, Socket().DispatchDepth());
    if (n + 1 < kPackets) {
      EXPECT_TRUE(Send(Numbered(n + 1)));
      // Runs the loop until the next packet has been taken in: handled
      // inside this one, or waiting in the buffer beyond the cap.
      const testsupport::Deadline deadline(5s);
      while (static_cast<int>(order.size()) <= n + 1 && Socket().PendingBytes().empty() &&
             !deadline.Passed()) {
        rt::DoEvents(1);
      }
    }
    return CommandSupportModule::UnitResult::Silent;
  });
  ASSERT_TRUE(Send(Numbered(0)));
  ASSERT_TRUE(PumpUntil([&] { return static_cast<int>(order.size()) == kPackets; })) << order.size();

  std::vector<int> arrival(kPackets);
  for (int i = 0; i < kPackets; ++i) arrival[i] = i;
  EXPECT_EQ(order, arrival);
  EXPECT_EQ(deepest, cQuillardDeviceSocket::kMaxDispatchDepth) << "nesting below the cap is kept";
  EXPECT_EQ(Socket().DispatchDepth(), 0);
  EXPECT_TRUE(Socket().PendingBytes().empty());
}

// A host that stops reading while the driver keeps writing: past the cap
// the link is given up as if it had broken, and what was queued is freed.
TEST_F(HostLinkLimitsTest, OutputPilingUpForAHostThatStoppedReadingEndsTheLink) {
  struct Row {
    const char* name;
    hostlink::HostLinkProfile row;
    std::string printed;
  };
  const Row rows[] = {
      {"prints the pipe error", TestRow(), "\rQuillard Pipe Error\r\n"},
      {"silent", TestRow({.printsPipeError = false}), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Connect(row.row));
    testing::internal::CaptureStdout();
    const std::string line(cQuillardDeviceSocket::kLogPieceBytes, 'r');
    // The fake host reads nothing from here on; what the kernel's buffers
    // cannot take is queued by the driver.
    size_t written = 0;
    while (!Globals::DoQuit && written < 16 * cQuillardDeviceSocket::kMaxQueuedOutputBytes) {
      Socket().SendLog(line, 2);
      written += line.size();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Globals::DoQuit);
    EXPECT_EQ(printed, row.printed);
    EXPECT_FALSE(QuillardSupport::IsConnected());
    EXPECT_EQ(Socket().BytesLeftToSend(), 0u) << "the queued output is let go";
    Socket().SendLog(line, 2);
    EXPECT_EQ(Socket().BytesLeftToSend(), 0u) << "nothing more is queued for a lost host";
  }
}

}  // namespace
}  // namespace hostlink_test
