// What a fast or stuck host cannot do to a driver: nest packet dispatch
// without bound (the stack), or make it queue output without bound (memory).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostlink/tests/host_link_fixture.h"
#include "runtime/blocking_transfer.h"
#include "runtime/event_loop.h"
#include "runtime/timer.h"
#include "tests/support/deadline.h"

namespace hostlink_test {
namespace {

class HostLinkLimitsTest : public HostLinkTest {};

// Takes in what the host sends, dispatch held as a blocking request holds
// it, until `done()` or 5 s.
void TakeInUntil(cQuillardDeviceSocket& socket, const std::function<bool()>& done) {
  const testsupport::Deadline deadline(5s);
  while (!done() && !deadline.Passed()) socket.TakeInWithoutDispatch();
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

// A handler that waits by running the event loop, with a quit or ping read
// in the same read as its own command: no new byte comes to wake the host
// link, yet the ending is obeyed within the wait and nothing behind the
// waiting command is dispatched.
TEST_F(HostLinkLimitsTest, AnEndingReadWithTheCommandOfAWaitThatRunsTheLoopEndsTheWait) {
  struct Row {
    const char* name;
    char letter;
    int commandsBefore;  // between the waiting command and the ending one
  };
  const Row rows[] = {
      {"quit right behind the waiting command", 'Q', 0},
      {"ping behind a backlog", 'P', 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Connect(TestRow()));
    std::vector<int> dispatched;
    rt::Clock::duration waited{};
    CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
      dispatched.push_back(std::stoi(command.GetMulti("PkID")));
      const auto start = rt::Clock::now();
      const testsupport::Deadline deadline(5s);
      while (!Globals::DoQuit && !deadline.Passed()) rt::DoEvents(1);
      waited = rt::Clock::now() - start;
      return CommandSupportModule::UnitResult::Silent;
    });
    std::string bytes = Numbered(0);
    for (int n = 1; n <= row.commandsBefore; ++n) bytes += Numbered(n);
    ASSERT_TRUE(Send(bytes + testsupport::EncodeCcm(row.letter) + Numbered(9)));
    ASSERT_TRUE(PumpUntil([] { return Globals::DoQuit; }, 10s)) << "the ending command was never obeyed";
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(dispatched, std::vector<int>{0});
  }
}

// While dispatch is held (a blocking device request, or a wait that runs the
// event loop under a hold) no host packet may be handled: what the host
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
      const cQuillardDeviceSocket::DispatchHold hold(Socket());
      const testsupport::Deadline deadline(5s);
      rt::Timer wake([] {});  // the deadline is looked at each time it fires
      wake.SetPeriod(10);
      wake.SetMode(rt::Timer::Mode::Multiple);
      rt::DoEventsUntil([&] { return takenIn() || deadline.Passed(); });
    } else {
      TakeInUntil(Socket(), takenIn);
    }
    EXPECT_TRUE(handed_.empty()) << "a packet was handled while dispatch was held";
    EXPECT_EQ(Globals::DoQuit, row.quit);
    if (row.quit) continue;
    ASSERT_TRUE(PumpUntil([&] { return handed_.size() == 2; }));
    EXPECT_EQ(handed_[0].GetMulti("PkID"), "1");
    EXPECT_EQ(handed_[1].GetMulti("PkID"), "2");
  }
}

// A hold that begins while a quit or ping is already read (in the same read
// as the command whose handler holds dispatch, behind others or not) obeys
// it as it begins: no new byte may ever come to wake the wait.
TEST_F(HostLinkLimitsTest, AHoldObeysAQuitAlreadyReadAsItBegins) {
  struct Row {
    const char* name;
    char letter;
    int commandsBefore;  // between the holding command and the ending one
  };
  const Row rows[] = {
      {"quit right behind the holding command", 'Q', 0},
      {"ping behind a backlog", 'P', 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Connect(TestRow()));
    std::vector<int> dispatched;
    std::optional<bool> endingAsTheHoldBegan;
    CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
      dispatched.push_back(std::stoi(command.GetMulti("PkID")));
      const cQuillardDeviceSocket::DispatchHold hold(Socket());
      endingAsTheHoldBegan = Globals::DoQuit;
      return CommandSupportModule::UnitResult::Silent;
    });
    std::string bytes = Numbered(0);
    for (int n = 1; n <= row.commandsBefore; ++n) bytes += Numbered(n);
    ASSERT_TRUE(Send(bytes + testsupport::EncodeCcm(row.letter) + Numbered(9)));
    ASSERT_TRUE(PumpUntil([&] { return endingAsTheHoldBegan.has_value(); }));
    EXPECT_TRUE(*endingAsTheHoldBegan);
    PumpUntil([&] { return dispatched.size() > 1; }, 100ms);
    EXPECT_EQ(dispatched, std::vector<int>{0});
  }
}

// Packets looked through during one hold and dispatched after it are not
// in the way of the next hold: a quit taken in then is found and obeyed.
TEST_F(HostLinkLimitsTest, AQuitIsFoundInALaterHoldAfterEarlierHeldPacketsWereDispatched) {
  ASSERT_TRUE(Connect(TestRow()));
  const std::string first = Numbered(1) + Numbered(2) + Numbered(3);
  ASSERT_TRUE(Send(first));
  TakeInUntil(Socket(), [&] { return Socket().PendingBytes().size() == first.size(); });
  ASSERT_TRUE(PumpUntil([&] { return handed_.size() == 3; }));

  ASSERT_TRUE(Send(Numbered(4) + testsupport::EncodeCcm('Q')));
  TakeInUntil(Socket(), [] { return Globals::DoQuit; });
  EXPECT_TRUE(Globals::DoQuit) << "the quit behind the later held packet was not obeyed";
  EXPECT_EQ(handed_.size(), 3u);
}

// A row's bounds on the packets that wait behind a blocking wait, and on
// their bytes: the packets past either are refused as they are taken in,
// each with the row's line before the wait ends, and are never dispatched;
// those within them are dispatched once the wait is over, in order; a quit
// or ping is never refused. Packets that came in the same read as the
// command that started the wait count as those taken in during it.
TEST_F(HostLinkLimitsTest, PacketsPastTheRowsBoundsOnWaitingOnesAreRefusedAsTheyAreTakenIn) {
  constexpr int kBound = 3;
  const std::string kRefusal = "test: too many commands wait; this one is not carried out";
  // Packets 1 to 9 are all as long as packet 0.
  const size_t packetBytes = Numbered(0).size();
  const hostlink::HostLinkProfile inPackets = TestRow({.mostWaitingPackets = kBound, .tooManyWaitingLine = kRefusal});
  // Room for three packets and most of a fourth.
  const hostlink::HostLinkProfile inBytes =
      TestRow({.mostWaitingBytes = (kBound + 1) * packetBytes - 1, .tooManyWaitingLine = kRefusal});
  struct Case {
    const char* name;
    const hostlink::HostLinkProfile& row;
    int commands;     // numbered 1 on, behind command 0 that starts the wait
    bool quitBehind;  // a quit behind them
    bool sameRead;    // sent with command 0, else while it waits
  };
  const Case cases[] = {
      {"within the bound", inPackets, kBound, false, false},
      {"past it", inPackets, kBound + 4, false, false},
      {"past it, in the same read", inPackets, kBound + 4, false, true},
      {"past it, then a quit", inPackets, kBound + 2, true, false},
      {"within the bound in bytes", inBytes, kBound, false, false},
      {"past it", inBytes, kBound + 4, false, false},
      {"past it, in the same read", inBytes, kBound + 4, false, true},
      {"past it, then a quit", inBytes, kBound + 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Connect(c.row));
    TakeOutput();
    std::string behind;
    for (int n = 1; n <= c.commands; ++n) behind += Numbered(n);
    if (c.quitBehind) behind += testsupport::EncodeCcm('Q');
    const size_t kept = static_cast<size_t>(std::min(c.commands, kBound));
    const int refusals = c.commands - static_cast<int>(kept);
    const auto refusalsSeen = [&] {
      int seen = 0;
      for (const auto& packet : stream_->Pump()) seen += Event(packet) == "L4 " + kRefusal;
      return seen;
    };
    std::vector<int> dispatched;
    int refusalsDuringTheWait = -1;
    CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
      dispatched.push_back(std::stoi(command.GetMulti("PkID")));
      if (dispatched.back() != 0) return CommandSupportModule::UnitResult::Silent;
      if (!c.sameRead) {
        EXPECT_TRUE(Send(behind));
      }
      // What a blocking request does while it waits.
      const rt::BlockingWatch watch = QuillardSupport::HostWatchWhileBlocked();
      const testsupport::Deadline deadline(5s);
      while (!watch.giveUp() && !deadline.Passed()) {
        if (refusalsSeen() == refusals && Socket().PendingBytes().size() == kept * packetBytes) break;
        watch.onReady();
      }
      refusalsDuringTheWait = refusalsSeen();
      return CommandSupportModule::UnitResult::Silent;
    });
    ASSERT_TRUE(Send(Numbered(0) + (c.sameRead ? behind : "")));
    ASSERT_TRUE(PumpUntil([&] { return refusalsDuringTheWait >= 0; }));
    EXPECT_EQ(refusalsDuringTheWait, refusals) << "the refusals came only after the wait";
    EXPECT_EQ(Globals::DoQuit, c.quitBehind);
    std::vector<int> expected = {0};
    if (!c.quitBehind) {
      for (int n = 1; n <= static_cast<int>(kept); ++n) expected.push_back(n);
    }
    PumpUntil([&] { return dispatched.size() >= expected.size(); }, 1s);
    EXPECT_EQ(dispatched, expected);
    EXPECT_EQ(refusalsSeen(), refusals);
    if (!c.quitBehind) {
      EXPECT_THAT(Socket().PendingBytes(), testing::IsEmpty());
    }
  }
}

// A backlog that built up behind a wait is served in time in proportion to
// its bytes: cutting a packet off the buffer does not move the packets
// behind it (which made serving 16 MB of small packets take seconds). Its
// serving is held to what taking it in cost (every packet read once
// there too), so a slow or loaded machine slows both alike.
TEST_F(HostLinkLimitsTest, ABacklogIsServedInTimeInProportionToIt) {
  const std::string packet = KeyValueOfLength(1'000);
  constexpr size_t kPacketsASend = 64;
  constexpr size_t kSends = 256;
  constexpr size_t kPackets = kPacketsASend * kSends;
  ASSERT_TRUE(Connect(TestRow()));
  size_t dispatched = 0;
  CommandSupportModule::SetUnitHandler([&](cQuillardCommand&) {
    ++dispatched;
    return CommandSupportModule::UnitResult::Silent;
  });
  std::string send;
  for (size_t i = 0; i < kPacketsASend; ++i) send += packet;
  const auto takingIn = rt::Clock::now();
  {
    const cQuillardDeviceSocket::DispatchHold hold(Socket());
    for (size_t n = 1; n <= kSends; ++n) {
      ASSERT_TRUE(Send(send));
      TakeInUntil(Socket(), [&] { return Socket().PendingBytes().size() == n * send.size(); });
    }
    ASSERT_EQ(Socket().PendingBytes().size(), kPackets * packet.size());
    ASSERT_EQ(dispatched, 0u);
  }
  const auto serving = rt::Clock::now();
  const auto takenIn = serving - takingIn;
  ASSERT_TRUE(PumpUntil([&] { return dispatched == kPackets; }, 60s)) << dispatched;
  const auto served = rt::Clock::now() - serving;
  EXPECT_LT(served, 2 * takenIn + 500ms) << "served in " << std::chrono::duration<double>(served).count()
                                           << " s, taken in in " << std::chrono::duration<double>(takenIn).count()
                                           << " s";
  EXPECT_THAT(Socket().PendingBytes(), testing::IsEmpty());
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
