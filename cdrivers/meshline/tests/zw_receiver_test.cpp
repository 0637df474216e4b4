// The byte-wise receiver: frames cut across reads, bad checksums, bytes
// outside frames, lengths that cannot frame anything and frames that stop
// half-way.
#include "cdrivers/meshline/zw_receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cdrivers/meshline/tests/frame_bytes.h"

namespace {

using namespace zw;
using Event = cZWReceiver::Event;
using Clock = cZWReceiver::Clock;
using zwtest::AsHex;
using zwtest::Hex;
using namespace std::chrono_literals;

// Every time in these tests is an offset from this one reading and is handed to the receiver as an
// argument, so the expiry cases run without sleeping.
const Clock::time_point kStart = Clock::now();

// Feeds the bytes, all come at `at`, and writes down every event that is
// not kNone, with the bytes it carries.
std::vector<std::string> FeedAll(cZWReceiver& receiver, const std::string& text, Clock::time_point at = kStart) {
  std::vector<std::string> seen;
  for (const std::uint8_t byte : Hex(text)) {
    // Held() and RefusedLen() are read before the next byte is fed, so each entry shows the bytes
    // that belong to its own event.
    const Event event = receiver.Feed(byte, at);
    switch (event) {
      case Event::kNone: break;
      case Event::kFrame: seen.push_back("frame " + AsHex(receiver.Held())); break;
      case Event::kBadChecksum: seen.push_back("bad checksum " + AsHex(receiver.Held())); break;
      case Event::kCancel: seen.push_back("cancel"); break;
      case Event::kStrayByte: seen.push_back("stray " + AsHex(receiver.Held())); break;
      case Event::kBadLength: seen.push_back("bad length " + std::to_string(receiver.RefusedLen())); break;
    }
  }
  return seen;
}

TEST(ZWReceiverTest, Sequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
  };
  // LEN counts the bytes after itself, checksum included, and the checksum is 0xFF XORed with LEN
  // and the data. For 01 03 01 05 F8, LEN 3 covers 01 05 F8, and FF ^ 03 ^ 01 ^ 05 = F8. In the
  // truncated case LEN 9 reaches to the first F8, where F1 would have been needed.
  const Case cases[] = {
      {"one frame", "01 03 01 05 F8", {"frame 01 03 01 05 F8"}},
      {"bad checksum, then a good frame", "01 03 01 05 F9 01 03 01 05 F8",
       {"bad checksum 01 03 01 05 F9", "frame 01 03 01 05 F8"}},
      {"stray CAN before a frame", "18 01 03 01 05 F8", {"cancel", "frame 01 03 01 05 F8"}},
      {"ACK and NAK outside a wait", "06 15 01 03 01 05 F8", {"stray 06", "stray 15", "frame 01 03 01 05 F8"}},
      {"LEN 0", "01 00 01 03 01 05 F8", {"bad length 0", "frame 01 03 01 05 F8"}},
      {"LEN 0x80", "01 80 01 03 01 05 F8", {"bad length 128", "frame 01 03 01 05 F8"}},
      {"LEN 0xFF", "01 FF 01 03 01 05 F8", {"bad length 255", "frame 01 03 01 05 F8"}},
      // A truncated frame swallows the bytes after it until its LEN is
      // reached; the checksum then throws it away and the receiver is
      // ready for the next one.
      {"truncated frame", "01 09 00 04 00 05 01 03 01 05 F8 01 03 01 05 F8",
       {"bad checksum 01 09 00 04 00 05 01 03 01 05 F8", "frame 01 03 01 05 F8"}},
  };
  for (const Case& c : cases) {
    cZWReceiver receiver;
    EXPECT_EQ(FeedAll(receiver, c.bytes), c.events) << c.name;
    // Each sequence ends on a frame boundary, so a receiver still in a frame here would have
    // miscounted a length.
    EXPECT_FALSE(receiver.InFrame()) << c.name;
  }
}

TEST(ZWReceiverTest, FrameCutAcrossReadsCompletesOnItsLastByte) {
  cZWReceiver receiver;
  EXPECT_TRUE(FeedAll(receiver, "01").empty());
  EXPECT_TRUE(FeedAll(receiver, "03 01").empty());
  EXPECT_TRUE(receiver.InFrame());
  EXPECT_EQ(FeedAll(receiver, "05 F8"), std::vector<std::string>{"frame 01 03 01 05 F8"});
}

TEST(ZWReceiverTest, LongestFrameFitsTheBuffer) {
  std::string bytes = "01 7F";
  // LEN 0x7F leaves room for 126 data bytes and the checksum, 129 bytes in all with SOF and LEN.
  // Zeros leave the XOR unchanged, so the checksum depends on LEN alone.
  for (int i = 0; i < 0x7E; ++i) bytes += " 00";
  bytes += " 80";  // 0xFF ^ 0x7F
  cZWReceiver receiver;
  const auto events = FeedAll(receiver, bytes);
  ASSERT_EQ(events.size(), 1u);
  // rfind with position 0 matches only at the start of the string, which makes this a prefix test.
  EXPECT_EQ(events[0].rfind("frame 01 7F", 0), 0u);
}

TEST(ZWReceiverTest, SofTakenByAWaitStartsTheNextFrame) {
  cZWReceiver receiver;
  // The SOF was already consumed elsewhere, so the bytes fed below begin with LEN.
  receiver.StartWithSof(kStart);
  EXPECT_EQ(receiver.CurrentState(), cZWReceiver::State::kWaitingForLen);
  EXPECT_EQ(FeedAll(receiver, "03 01 05 F8"), std::vector<std::string>{"frame 01 03 01 05 F8"});
}

TEST(ZWReceiverTest, FrameNotWholeWithinItsTimeIsGivenUp) {
  struct Case {
    const char* name;
    Clock::duration restAfter;  // when "00 04" follows the SOF and LEN
    Clock::duration checkedAfter;
    bool givenUp;
  };
  const Case cases[] = {
      {"at its time", 0ms, 1500ms, false},
      {"just past its time", 0ms, 1501ms, true},
      // The time runs from the SOF, not from the last byte.
      {"bytes kept coming", 1400ms, 1501ms, true},
  };
  for (const Case& c : cases) {
    cZWReceiver receiver;
    FeedAll(receiver, "01 7F");
    FeedAll(receiver, "00 04", kStart + c.restAfter);
    // The limit itself still counts as in time: 1500 ms after the SOF keeps the frame, 1501 ms
    // gives it up.
    EXPECT_EQ(receiver.Expire(kStart + c.checkedAfter), c.givenUp) << c.name;
    EXPECT_EQ(receiver.InFrame(), !c.givenUp) << c.name;
    // Held() is empty while a frame is still in progress; once the frame is given up it returns
    // the partial bytes.
    EXPECT_EQ(AsHex(receiver.Held()), c.givenUp ? "01 7F 00 04" : "") << c.name;
  }
}

TEST(ZWReceiverTest, ByteAfterAGivenUpFrameStartsAfresh) {
  cZWReceiver receiver;
  FeedAll(receiver, "01 7F 00 04");
  // The time left runs to the first millisecond at which Expire() gives up, 1501 - 1000 = 501. A
  // wait of 500 ms would wake with the frame still valid.
  EXPECT_EQ(receiver.TimeLeft(kStart + 1000ms), Clock::duration(501ms));
  ASSERT_TRUE(receiver.Expire(kStart + 1600ms));
  EXPECT_EQ(receiver.TimeLeft(kStart + 1600ms), Clock::duration::zero());
  // Had the old frame stayed open, 06 and all that follows would have been taken as its data,
  // since LEN 0x7F is far from reached.
  EXPECT_EQ(FeedAll(receiver, "06 01 04 01 13 01 E8", kStart + 1600ms),
            (std::vector<std::string>{"stray 06", "frame 01 04 01 13 01 E8"}));
}

TEST(ZWReceiverTest, SofTakenByAWaitStartsTheFramesTime) {
  cZWReceiver receiver;
  receiver.StartWithSof(kStart + 2000ms);
  // This is 1000 ms after the SOF but 3000 ms after kStart, so it fails if the time is not counted
  // from the moment passed to StartWithSof().
  EXPECT_FALSE(receiver.Expire(kStart + 3000ms));
  EXPECT_TRUE(receiver.Expire(kStart + 3501ms));
}

}  // namespace
