// Cutting the sensor's byte stream into range frames: what comes out for
// chunks as they may arrive from the line.
#include "drivers/rangefinder/range_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rangefinder {

// Found by argument lookup, so it must stand in the type's namespace.
void PrintTo(const FrameEvent& e, std::ostream* os) {
  static const char* const kNames[] = {"Reading", "BeforeFrame", "NotClosed", "NotDigits", "FourDigits"};
  *os << kNames[static_cast<int>(e.kind)] << "(";
  if (e.kind == FrameEvent::Kind::Reading) {
    *os << e.range;
  } else {
    for (const char c : e.bytes) {
      if (c == '\r') {
        *os << "\\r";
      } else {
        *os << c;
      }
    }
  }
  *os << ")";
}

namespace {

using Kind = FrameEvent::Kind;

FrameEvent Reading(int range) {
  FrameEvent e;
  e.range = range;
  return e;
}

FrameEvent Drop(Kind kind, std::string bytes) {
  FrameEvent e;
  e.kind = kind;
  e.bytes = std::move(bytes);
  return e;
}

struct CutCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<FrameEvent> events;
  size_t pending;  // bytes left waiting after the last chunk
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class RangeFrameCutterTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(RangeFrameCutterTest, CutsTheStream) {
  RangeFrameCutter cutter;
  std::vector<FrameEvent> events;
  for (const auto& chunk : GetParam().chunks) {
    for (auto& e : cutter.Add(chunk)) events.push_back(std::move(e));
  }
  EXPECT_EQ(events, GetParam().events);
  EXPECT_EQ(cutter.Pending(), GetParam().pending);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RangeFrameCutterTest,
    ::testing::Values(
        CutCase{"OneFrame", {"R045\r"}, {Reading(45)}, 0},
        CutCase{"SeveralFramesInOneChunk", {"R100\rR101\rR999\r"}, {Reading(100), Reading(101), Reading(999)}, 0},
        CutCase{"ZeroIsARange", {"R000\r"}, {Reading(0)}, 0}, CutCase{"LowerCaseR", {"r123\r"}, {Reading(123)}, 0},
        CutCase{"SplitAcrossReads", {"R0", "4", "5\r"}, {Reading(45)}, 0},
        CutCase{"SplitBeforeTheCarriageReturn", {"R045", "\rR0"}, {Reading(45)}, 2},
        CutCase{"StrayBytesBeforeTheFirstFrame", {"x\r\nR045\r"}, {Drop(Kind::BeforeFrame, "x\r\n"), Reading(45)}, 0},
        CutCase{"StartInTheMiddleOfAFrame", {"45\rR046\r"}, {Drop(Kind::BeforeFrame, "45\r"), Reading(46)}, 0},
        // One byte lost: the short frame and the rest of the stream stay
        // apart; every later frame is read as sent.
        CutCase{"LostDigit",
                {"R100\rR10\rR102\rR103\r"},
                {Reading(100), Drop(Kind::NotClosed, "R10\r"), Reading(102), Reading(103)},
                0},
        CutCase{
            "LostCarriageReturn", {"R100R101\rR102\r"}, {Drop(Kind::NotClosed, "R100"), Reading(101), Reading(102)}, 0},
        CutCase{"ExtraByte",
                {"R10x0\rR101\rR102\r"},
                {Drop(Kind::NotClosed, "R10x0\r"), Reading(101), Reading(102)},
                0},
        // The next "R" is not in yet: the broken frame goes, the sync picks
        // up in the next chunk.
        CutCase{"ExtraByteAtTheChunkEnd",
                {"R10x0", "\rR101\r"},
                {Drop(Kind::NotClosed, "R10x0"), Drop(Kind::BeforeFrame, "\r"), Reading(101)},
                0},
        // A four-digit sensor's frames are told apart from damaged ones, and
        // a three-digit frame after them is read as usual.
        CutCase{"FourDigitFrames",
                {"R1234\rR0050\rR101\r"},
                {Drop(Kind::FourDigits, "R1234\r"), Drop(Kind::FourDigits, "R0050\r"), Reading(101)},
                0},
        CutCase{"FourDigitFrameSplitBeforeItsEnd", {"R1234", "\r"}, {Drop(Kind::FourDigits, "R1234\r")}, 0},
        CutCase{"FourDigitsWithoutTheirCarriageReturn",
                {"R1234R101\r"},
                {Drop(Kind::NotClosed, "R1234"), Reading(101)},
                0},
        CutCase{"FiveDigits", {"R12345\rR101\r"}, {Drop(Kind::NotClosed, "R12345\r"), Reading(101)}, 0},
        CutCase{"NotDigitsAreDropped",
                {"R1X0\rR-12\rR 45\rR045\r"},
                {Drop(Kind::NotDigits, "R1X0\r"), Drop(Kind::NotDigits, "R-12\r"), Drop(Kind::NotDigits, "R 45\r"),
                 Reading(45)},
                0},
        CutCase{"StrayR", {"RR123\rR045\r"}, {Drop(Kind::NotClosed, "R"), Reading(123), Reading(45)}, 0},
        CutCase{"NoiseOnly", {"noise\x01\xff"}, {Drop(Kind::BeforeFrame, "noise\x01\xff")}, 0},
        CutCase{"IncompleteFrameWaits", {"R04"}, {}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangeFrameCutter, AStreamWithoutAnRKeepsNothing) {
  RangeFrameCutter cutter;
  const std::string noise(64 * 1024, 'x');
  for (int i = 0; i < 16; ++i) {
    const auto events = cutter.Add(noise);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::BeforeFrame);
    EXPECT_EQ(events[0].bytes.size(), noise.size());
    EXPECT_EQ(cutter.Pending(), 0u);
  }
}

TEST(RangeFrameCutter, AtMostOneFrameLessItsLastByteWaits) {
  RangeFrameCutter cutter;
  // Every chunk ends in a frame that is not complete yet.
  for (const char* chunk : {"R1", "23\rR4", "56\rxxR78", "9\rR00", "0\rR1234"}) {
    cutter.Add(chunk);
    EXPECT_LT(cutter.Pending(), RangeFrameCutter::kFourDigitFrameBytes) << chunk;
  }
}

}  // namespace
}  // namespace rangefinder
