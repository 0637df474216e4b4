/*
 * Checks how a byte stream is cut into frames: by terminator, by maximum length, or at the
 * 243-byte ceiling when neither ends the frame first. Feed drives a fresh framer one byte at a
 * time and records each cut with the frame it closed, so the tables compare frames, reasons and
 * leftover bytes together. The other tests call the framer directly for its initial state, its
 * quiet time and a change of framing between two bytes.
 */
#include "cdrivers/lineio/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Cut = cLineFramer::Cut;

// The tables fill this by position: {false, 0, 4} is terminator mode off, terminator 0, maximum 4,
// quiet time 0. Reordering the members would change what those rows mean.
struct Framing {
  bool terminatorMode = true;
  std::uint8_t terminator = '\r';
  std::int8_t maxLength = 0;
  std::uint8_t quietSeconds = 0;
};

struct Fed {
  std::vector<std::string> frames;
  std::vector<Cut> cuts;
  std::size_t waiting = 0;
};

Fed Feed(const Framing& framing, const std::string& input) {
  cLineFramer framer;
  framer.SetTerminator(framing.terminatorMode, framing.terminator);
  framer.SetMaxLength(framing.maxLength);
  framer.SetQuietSeconds(framing.quietSeconds);
  Fed fed;
  for (const char c : input) {
    const Cut cut = framer.Add(static_cast<std::uint8_t>(c));
    if (cut == Cut::kNone) continue;
    const auto frame = framer.Frame();
    // The bytes are copied out before Clear(), so the recorded frame does not depend on what the
    // framer holds afterwards.
    fed.frames.emplace_back(frame.begin(), frame.end());
    fed.cuts.push_back(cut);
    framer.Clear();
  }
  fed.waiting = framer.Count();
  return fed;
}

TEST(LineFramerTest, StartsWithCarriageReturnTerminatorOnly) {
  const cLineFramer framer;
  EXPECT_TRUE(framer.TerminatorMode());
  EXPECT_EQ(framer.Terminator(), '\r');
  EXPECT_FALSE(framer.MaxLengthMode());
  EXPECT_FALSE(framer.QuietMode());
  // A non-zero quiet time does not by itself mean quiet mode: a new framer reports 1 second with
  // the mode off.
  EXPECT_EQ(framer.QuietSeconds(), 1u);
  EXPECT_FALSE(framer.QuietTimeEndsFrame());
}

TEST(LineFramerTest, FramesByMode) {
  struct Case {
    const char* name;
    Framing framing;
    std::string input;
    std::vector<std::string> frames;
    std::vector<Cut> cuts;
    std::size_t waiting;
  };
  // In the row with maximum 4, ten bytes are cut after 'd' and after 'h', so 'i' and 'j' remain
  // and waiting is 2. In the quiet row '\r' is an ordinary byte, which makes 3 + 1 + 3 = 7
  // waiting.
  const Case cases[] = {
      {"terminator ends a frame and is kept", {}, "AB\rCD\r", {"AB\r", "CD\r"},
       {Cut::kTerminator, Cut::kTerminator}, 0},
      {"bytes after the last terminator wait", {}, "AB\rC", {"AB\r"}, {Cut::kTerminator}, 1},
      {"other terminator", {true, ';'}, "x;\ry;", {"x;", "\ry;"}, {Cut::kTerminator, Cut::kTerminator}, 0},
      {"every fourth byte ends a frame", {false, 0, 4}, "abcdefghij", {"abcd", "efgh"},
       {Cut::kLimit, Cut::kLimit}, 2},
      {"terminator mode wins over the maximum length", {true, '\r', 2}, "abcd\r", {"abcd\r"},
       {Cut::kTerminator}, 0},
      {"negative maximum: every byte is a frame", {false, 0, -1}, "abc", {"a", "b", "c"},
       {Cut::kLimit, Cut::kLimit, Cut::kLimit}, 0},
      {"quiet mode only collects", {false, 0, 0, 2}, "abc\rdef", {}, {}, 7},
  };
  for (const auto& c : cases) {
    const Fed fed = Feed(c.framing, c.input);
    EXPECT_EQ(fed.frames, c.frames) << c.name;
    EXPECT_EQ(fed.cuts, c.cuts) << c.name;
    EXPECT_EQ(fed.waiting, c.waiting) << c.name;
  }
}

TEST(LineFramerTest, NoFrameIsLongerThan243Bytes) {
  struct Case { const char* name; Framing framing; Cut cut; };
  const Case cases[] = {
      {"neither mode", {false, 0, 0}, Cut::kTooMany},
      {"terminator never comes", {true, '\r', 0}, Cut::kFull},
  };
  for (const auto& c : cases) {
    // 250 bytes give one cut at 243 and leave 250 - 243 = 7 for the next frame. The cut's reason
    // tells the two modes apart.
    const Fed fed = Feed(c.framing, std::string(250, 'x'));
    EXPECT_EQ(fed.frames, std::vector<std::string>{std::string(243, 'x')}) << c.name;
    EXPECT_EQ(fed.cuts, std::vector<Cut>{c.cut}) << c.name;
    EXPECT_EQ(fed.waiting, 7u) << c.name;
  }
}

TEST(LineFramerTest, QuietTimeEndsFramesOnlyInQuietMode) {
  cLineFramer framer;
  framer.SetQuietSeconds(2);
  EXPECT_TRUE(framer.QuietTimeEndsFrame());
  EXPECT_EQ(framer.QuietSeconds(), 2u);
  framer.SetQuietSeconds(0);
  EXPECT_FALSE(framer.QuietTimeEndsFrame());
  EXPECT_EQ(framer.QuietSeconds(), 0u);
}

TEST(LineFramerTest, ChangingTheFramingKeepsTheFrameInProgress) {
  cLineFramer framer;
  framer.Add('a');
  framer.Add('b');
  framer.SetTerminator(false, 0);
  framer.SetMaxLength(3);
  // 'a' and 'b' were added under the old framing and still count towards the new maximum of 3, so
  // 'c' completes the frame.
  EXPECT_EQ(framer.Add('c'), Cut::kLimit);
  const auto frame = framer.Frame();
  EXPECT_EQ(std::string(frame.begin(), frame.end()), "abc");
}

}  // namespace
