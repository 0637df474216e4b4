/*
 * Checks the reading of three-digit fields, the verdict on good and broken status lines, and the
 * text form used in logs. The tables pin down the order of the checks as well as their limits,
 * since a line with several faults gets a single verdict.
 */
#include "cdrivers/meshascii/status_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Verdict = StatusLine::Verdict;

TEST(ViziaAscii3binaryTest, ThreeDigitsOrMinusOne) {
  struct Case {
    std::string text;
    int value;
  };
  // Only the first three characters are read, so "1234" is 123. A blank or a sign is no digit.
  const Case cases[] = {
      {"000", 0}, {"007", 7}, {"255", 255}, {"999", 999}, {"1234", 123},
      {"12", -1}, {"", -1},   {"1a2", -1},  {" 12", -1},  {"-12", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Ascii3binary(c.text), c.value) << c.text;
}

TEST(ViziaStatusLineTest, NodeAndLevelOfBothForms) {
  struct Case {
    std::string line;
    int node;
    int level;
  };
  // The first character may be anything and the line end may be missing. In the last line the
  // level is the first value after the command, 040; the values behind it are not used.
  const Case cases[] = {
      {"<N007L255\r\n", 7, 255},
      {"<N007L000\r\n", 7, 0},
      {"<N128L040\r\n", 128, 40},
      {"?N001L099", 1, 99},
      // Reports of the basic, binary switch and multilevel switch classes.
      {"<N012:032,003,033\r\n", 12, 33},
      {"<N012:037,003,255", 12, 255},
      {"<N012:038,003,040,040,000\r\n", 12, 40},
  };
  for (const auto& c : cases) {
    const StatusLine status = ParseStatusLine(c.line);
    EXPECT_EQ(status.verdict, Verdict::kStatus) << PrintableLine(c.line);
    EXPECT_EQ(status.node, c.node) << PrintableLine(c.line);
    EXPECT_EQ(status.level, c.level) << PrintableLine(c.line);
  }
}

TEST(ViziaStatusLineTest, HostileAndBrokenLinesAreRefused) {
  struct Case {
    std::string line;
    Verdict verdict;
  };
  // The line end is no part of a field: "<N007L25" is too short, not a bad level with a carriage
  // return as its third digit. A ":" line is judged by its command before its length, so "038,002"
  // is no level report although no value follows, while "038,003," is too short.
  const Case cases[] = {
      {"<E000\r\n", Verdict::kNotStatus},
      {"\n", Verdict::kNotStatus},
      {"N\r\n", Verdict::kNotStatus},
      {"<N\r\n", Verdict::kTooShort},
      {"<N00\r\n", Verdict::kTooShort},
      {"<N007\r\n", Verdict::kTooShort},
      {"<N007L\r\n", Verdict::kTooShort},
      {"<N007L25\r\n", Verdict::kTooShort},
      {"<N007:038,003,\r\n", Verdict::kTooShort},
      {"<N007:038,003,25\r\n", Verdict::kTooShort},
      {"<N007:038,003,2a5\r\n", Verdict::kBadLevel},
      {"<N007:038,003,256\r\n", Verdict::kLevelTooHigh},
      // Not a level report: another class or command, or fields that are
      // not three digits between commas.
      {"<N007:049,005,001,009,075\r\n", Verdict::kNotLevel},
      {"<N007:038,002\r\n", Verdict::kNotLevel},
      {"<N007:038;003;040\r\n", Verdict::kNotLevel},
      {"<N007:0x6,003,040\r\n", Verdict::kNotLevel},
      {"<N007:12345678\r\n", Verdict::kNotLevel},
      {"<N0x7L255\r\n", Verdict::kBadNode},
      {"<N-07L255\r\n", Verdict::kBadNode},
      {"<N007X255\r\n", Verdict::kUnknownType},
      {"<N007L2a5\r\n", Verdict::kBadLevel},
      {"<N007L 55\r\n", Verdict::kBadLevel},
      {"<N007L256\r\n", Verdict::kLevelTooHigh},
      {"<N007L999\r\n", Verdict::kLevelTooHigh},
      {"<N000L255\r\n", Verdict::kNodeZero},
      {"<N129L010\r\n", Verdict::kNodeTooHigh},
      {"<N999L010\r\n", Verdict::kNodeTooHigh},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseStatusLine(c.line).verdict, c.verdict) << PrintableLine(c.line);
  }
}

TEST(ViziaStatusLineTest, PrintableLineHidesControlBytes) {
  // Both bytes become one "?" each, while the line end is taken off and not shown.
  EXPECT_EQ(PrintableLine("<N0\x01\xFFL\r\n"), "<N0??L");
  EXPECT_EQ(PrintableLine("<N007L255\r\n"), "<N007L255");
}

}  // namespace
