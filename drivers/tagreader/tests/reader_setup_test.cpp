// What the command line chooses: reader kind, line speed, loop pace, the
// reader's settings from short lines, and the sweep's pace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/tagreader/reader_settings.h"
#include "drivers/tagreader/reader_type.h"
#include "drivers/tagreader/sweep_pace.h"
#include "runtime/serial_line.h"

namespace tagreader {
namespace {

TEST(ReaderKind, TypesAreNamedInAnyLetterCase) {
  struct Case {
    std::string type;
    ReaderKind kind;
  };
  // The whole string has to match and only letter case is ignored: "Parallax" without its "Type"
  // and "TypeOrvo " with a trailing blank both come out Unrecognised, as does a missing type.
  const Case cases[] = {
      {"TypeParallax", ReaderKind::Parallax},  {"typeparallax", ReaderKind::Parallax},
      {"TYPEPARALLAX", ReaderKind::Parallax},  {"TypeOrvo", ReaderKind::Orvo},
      {"typeorvo", ReaderKind::Orvo},          {"Parallax", ReaderKind::Unrecognised},
      {"TypeOrvo ", ReaderKind::Unrecognised}, {"", ReaderKind::Unrecognised},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOf(c.type), c.kind) << "\"" << c.type << "\"";
}

TEST(ReaderKind, EachKindHasItsLineSpeedAndLoopPace) {
  struct Case {
    ReaderKind kind;
    std::optional<int> baud;  // none: the port row's rate stays
    int sliceMs;
  };
  const Case cases[] = {
      {ReaderKind::Parallax, 2400, 100},
      {ReaderKind::Orvo, 9600, 250},
      {ReaderKind::Unrecognised, std::nullopt, 250},
  };
  for (const auto& c : cases) {
    const SerialPace pace = SerialPaceOf(c.kind);
    // The pace carries an index into the runtime's rates, so it is turned into baud before
    // comparing. A kind without an index stays nullopt instead of being looked up, which is what
    // the Unrecognised row expects.
    const std::optional<int> baud = pace.rateIndex ? rt::BaudForRateIndex(*pace.rateIndex) : std::nullopt;
    EXPECT_EQ(baud, c.baud) << static_cast<int>(c.kind);
    EXPECT_EQ(pace.sliceMs, c.sliceMs) << static_cast<int>(c.kind);
  }
}

TEST(ReaderSettings, ShortLinesNeverReadPastTheirEnd) {
  struct Case {
    std::vector<std::string> args;
    std::string type;
    std::string timeoutText;
    int timeout;
  };
  const Case cases[] = {
      {{"tagreader", "ttyS0", "", "0", "id", "TypeParallax", "30"}, "TypeParallax", "30", 30},
      {{"tagreader", "ttyS0", "", "0", "id", "TypeOrvo"}, "TypeOrvo", "", 0},
      {{"tagreader", "ttyS0", "", "0", "id"}, "", "", 0},
      {{"tagreader", "ttyS0"}, "", "", 0},
      {{"tagreader", "ttyS0", "", "0", "id", "TypeOrvo", "soon"}, "TypeOrvo", "soon", 0},
      {{"tagreader", "ttyS0", "", "0", "id", "TypeOrvo", "12.9"}, "TypeOrvo", "12.9", 12},
      // Eight arguments over TCP: position 6 is both time-out and device address.
      {{"tagreader", "IP", "", "0", "id", "TypeOrvo", "10.0.0.7", "4001", "x"}, "TypeOrvo", "10.0.0.7", 10},
  };
  for (const auto& c : cases) {
    const ReaderSettings settings = ReadReaderSettings(c.args);
    EXPECT_EQ(settings.type, c.type) << c.args.size();
    EXPECT_EQ(settings.timeoutText, c.timeoutText) << c.args.size();
    EXPECT_EQ(settings.timeoutSeconds, c.timeout) << c.args.size();
  }
}

// The first sweep comes on turn 41, not on turn 1, and the count starts afresh after each sweep.
// The loop ends at 123 = 3 * 41, so the third sweep must fall on its very last turn.
TEST(SweepPace, SweepsOnEveryFortyFirstTurn) {
  SweepPace pace;
  std::vector<int> sweeps;
  for (int turn = 1; turn <= 123; ++turn) {
    if (pace.Turn()) sweeps.push_back(turn);
  }
  EXPECT_EQ(sweeps, (std::vector<int>{41, 82, 123}));
}

}  // namespace
}  // namespace tagreader
