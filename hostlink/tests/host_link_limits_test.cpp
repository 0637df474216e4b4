// What a fast or stuck host cannot do to a driver: nest packet dispatch
// without bound (the stack), or make it queue output without bound (memory).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostlink/tests/host_link_fixture.h"
#include "runtime/event_loop.h"
#include "runtime/timer.h"
#include "tests/support/deadline.h"

namespace hostlink_test {
namespace {

class HostLinkLimitsTest : public HostLinkTest {};

// Runs the loop with the host's packets held until `done()` or 5 s.
void HoldHostPacketsUntil(const std::function<bool()>& done) {
  const testsupport::Deadline deadline(5s);
  rt::Timer wake([] {});  // the deadline is looked at each time it fires
  wake.SetPeriod(10);
  wake.SetMode(rt::Timer::Mode::Multiple);
  QuillardSupport::DoEventsHoldingHostPackets([&] { return done() || deadline.Passed(); });
}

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

// Packets that wait while a dispatch runs the event loop: a quit or ping
// among them is obeyed at once, ahead of the packets before it, and nothing
// more is dispatched once the driver is ending. Each row has a handler that
// waits (runs the loop) until the driver is ending, as a handler does that
// waits on a device that does not answer.
TEST_F(HostLinkLimitsTest, AQuitOrPingWaitingBehindADispatchIsObeyedAtOnce) {
  struct Row {
    const char* name;
    char letter;
    int commandsBefore;  // unit commands sent while the first one waits, before the ending one
  };
  const Row rows[] = {
      {"quit right behind the waiting command", 'Q', 0},
      {"ping behind a backlog past the nesting cap", 'P', 2 * cQuillardDeviceSocket::kMaxDispatchDepth},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Connect(TestRow()));
    std::vector<int> begun;
    CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
      begun.push_back(std::stoi(command.GetMulti("PkID")));
      const testsupport::Deadline deadline(5s);
      while (!Globals::DoQuit && !deadline.Passed()) rt::DoEvents(1);
      return CommandSupportModule::UnitResult::Handled;
    });
    // The host sends one packet a turn of the loop, the ending one last;
    // every packet after the first arrives while dispatch waits.
    int sent = 0;
    rt::TimePoint endSent{};
    rt::Timer sender([&] {
      if (sent > row.commandsBefore + 1) return;
      const bool ending = sent == row.commandsBefore + 1;
      EXPECT_TRUE(Send(ending ? testsupport::EncodeCcm(row.letter) : Numbered(sent)));
      if (ending) endSent = rt::Clock::now();
      ++sent;
    });
    sender.SetPeriod(5);
    sender.SetMode(rt::Timer::Mode::Multiple);
    ASSERT_TRUE(PumpUntil([] { return Globals::DoQuit; })) << "the ending command was never obeyed";
    EXPECT_LT(rt::Clock::now() - endSent, 2s) << "the ending command waited behind the others";
    sender.SetMode(rt::Timer::Mode::Off);
    ASSERT_TRUE(PumpUntil([&] { return Socket().DispatchDepth() == 0; }));
    EXPECT_LE(static_cast<int>(begun.size()), cQuillardDeviceSocket::kMaxDispatchDepth)
        << "packets were dispatched after the driver began to end";
  }
}

// While a blocking device request runs, or a wait holds the host's packets
// with the event loop running, no host packet may be handled: what the host
// sends is only taken in. A quit among it is obeyed there and then; the
// other packets are dispatched afterwards, in order, from the event loop.
TEST_F(HostLinkLimitsTest, HoldingDispatchObeysOnlyAQuit) {
  struct Row {
    const char* name;
    bool quit;
    bool loopRuns;
  };
  const Row rows[] = {
      {"blocking wait, commands only", false, false},
      {"blocking wait, commands and a quit", true, false},
      {"loop running, commands only", false, true},
      {"loop running, commands and a quit", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Connect(TestRow()));
    std::string sent = Numbered(1) + Numbered(2);
    if (row.quit) sent += testsupport::EncodeCcm('Q');
    ASSERT_TRUE(Send(sent));
    const auto takenIn = [&] { return row.quit ? Globals::DoQuit : Socket().PendingBytes().size() == sent.size(); };
    if (row.loopRuns) {
      HoldHostPacketsUntil(takenIn);
    } else {
      const testsupport::Deadline deadline(5s);
      while (!takenIn() && !deadline.Passed()) Socket().TakeInWithoutDispatch();
    }
    EXPECT_TRUE(handed_.empty()) << "a packet was handled while dispatch was held";
    EXPECT_EQ(Globals::DoQuit, row.quit);
    if (row.quit) continue;
    ASSERT_TRUE(PumpUntil([&] { return handed_.size() == 2; }));
    EXPECT_EQ(handed_[0].GetMulti("PkID"), "1");
    EXPECT_EQ(handed_[1].GetMulti("PkID"), "2");
  }
}

// Packets looked through during one hold and dispatched after it are not
// in the way of the next hold: a quit taken in then is found and obeyed.
TEST_F(HostLinkLimitsTest, AQuitIsFoundInALaterHoldAfterEarlierHeldPacketsWereDispatched) {
  ASSERT_TRUE(Connect(TestRow()));
  const std::string first = Numbered(1) + Numbered(2) + Numbered(3);
  ASSERT_TRUE(Send(first));
  HoldHostPacketsUntil([&] { return Socket().PendingBytes().size() == first.size(); });
  ASSERT_TRUE(PumpUntil([&] { return handed_.size() == 3; }));

  ASSERT_TRUE(Send(Numbered(4) + testsupport::EncodeCcm('Q')));
  HoldHostPacketsUntil([] { return Globals::DoQuit; });
  EXPECT_TRUE(Globals::DoQuit) << "the quit behind the later held packet was not obeyed";
  EXPECT_EQ(handed_.size(), 3u);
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
