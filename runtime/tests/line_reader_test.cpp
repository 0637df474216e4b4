// The line reader as one table: both kinds of line end (a carriage return
// that a line feed may follow, handed on without it; a line feed handed on
// with the line), lines however the bytes arrive, empty lines, the longest
// line, and over-long lines whose tail is never a line. Every row is fed
// both a read at a time and a byte at a time, and both must agree.
#include "runtime/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rt {
namespace {

using Lines = std::vector<std::string>;

// Lines ended by a line feed and handed on with it, at most 80 bytes.
constexpr LineRules kLineFeedLines{
    .terminator = '\n', .terminatorTail = {}, .keepsTerminator = true, .longestLine = 80};

struct Fed {
  Lines lines;
  // Over-long lines given up, each counted once.
  int overLong = 0;
  std::string pending;
  bool discarding = false;
};

// A read at a time: the lines Add answers, and Dropped counted in lines.
Fed FedByReads(const LineRules& rules, const std::vector<std::string>& chunks) {
  LineReader reader(rules);
  Fed fed;
  for (const auto& chunk : chunks) {
    for (auto& line : reader.Add(chunk)) fed.lines.push_back(line);
    EXPECT_EQ(reader.Dropped() % rules.LongestText(), 0u);
    fed.overLong += static_cast<int>(reader.Dropped() / rules.LongestText());
  }
  fed.pending = reader.Pending();
  fed.discarding = reader.Discarding();
  return fed;
}

Fed FedByBytes(const LineRules& rules, const std::vector<std::string>& chunks) {
  LineReader reader(rules);
  Fed fed;
  for (const auto& chunk : chunks) {
    for (const char byte : chunk) {
      switch (reader.AddByte(byte)) {
        case LineReader::Step::kNone: EXPECT_EQ(reader.Line(), ""); break;
        case LineReader::Step::kLine: fed.lines.emplace_back(reader.Line()); break;
        case LineReader::Step::kOverLong: ++fed.overLong; break;
      }
    }
  }
  fed.pending = reader.Pending();
  fed.discarding = reader.Discarding();
  return fed;
}

TEST(LineReader, CutsLinesByItsRules) {
  struct Case {
    const char* what;
    LineRules rules;
    std::vector<std::string> chunks;
    Lines lines;
    std::string pending = "";
    int overLong = 0;
    bool discarding = false;
  };
  const LineRules cr = kCarriageReturnLines;
  const LineRules lf = kLineFeedLines;
  const std::string full(cr.longestLine, 'A');
  const std::string junk(85, 'x');
  const Case cases[] = {
      // Carriage return, a line feed after it belonging to the line end.
      {"one line", cr, {"temp=21.5\r"}, {"temp=21.5"}},
      {"two lines in one read", cr, {"temp=21.5\rhumi=40\r"}, {"temp=21.5", "humi=40"}},
      {"CR LF is one line end", cr, {"temp=21.5\r\nhumi=40\r\n"}, {"temp=21.5", "humi=40"}},
      {"line split across reads", cr, {"te", "mp=2", "1.5\r"}, {"temp=21.5"}},
      {"CR LF split across reads", cr, {"temp=21.5\r", "\nhumi=40\r"}, {"temp=21.5", "humi=40"}},
      {"text without CR waits", cr, {"temp=2", "1"}, {}, "temp=21"},
      {"empty lines stay lines", cr, {"\r\r\n\r"}, {"", "", ""}},
      {"a lone LF is text", cr, {"\ntemp=1\r"}, {"\ntemp=1"}},
      {"LF after text is text", cr, {"a\nb\r"}, {"a\nb"}},
      {"only the first LF after CR belongs to it", cr, {"a\r\n\nb\r"}, {"a", "\nb"}},
      {"a line of exactly the longest is kept", cr, {full + "\r"}, {full}},
      {"over-long: tail in the same read", cr, {full + "temp=99\rhumi=40\r"}, {"humi=40"}, "", 1},
      {"over-long: tail in later reads", cr, {full, "te", "mp=99", "\r", "humi=40\r"}, {"humi=40"}, "", 1},
      {"over-long: tail longer than the longest line",
       cr, {full + std::string(3 * cr.longestLine, 'B') + "temp=99\rok=1\r"}, {"ok=1"}, "", 1},
      {"over-long: CR LF ends it", cr, {full + "temp=99\r", "\nhumi=40\r\n"}, {"humi=40"}, "", 1},
      {"over-long without its end yet", cr, {full + "B"}, {}, "", 1, true},
      // Line feed, handed on with the line.
      {"LF ends the line and stays with it", lf, {"<E000\r\n<X0", "00\r\n<N0"}, {"<E000\r\n", "<X000\r\n"}, "<N0"},
      {"empty lines keep their LF", lf, {"\n\n"}, {"\n", "\n"}},
      {"no tail: CR after LF is text", lf, {"a\n\rb\n"}, {"a\n", "\rb\n"}},
      {"longest line counts its LF", lf, {std::string(79, 'a') + "\n"}, {std::string(79, 'a') + "\n"}},
      {"one byte more is over-long", lf, {std::string(80, 'a') + "\n"}, {}, "", 1},
      {"over-long dropped to its LF in one read", lf, {junk + "\n<N007L255\r\n"}, {"<N007L255\r\n"}, "", 1},
      {"over-long tail in a later read",
       lf, {junk.substr(0, 80), junk.substr(80) + "\n", "<N007L255\r\n"}, {"<N007L255\r\n"}, "", 1},
      {"over-long LF read on its own", lf, {junk, "\n<N007L255\r\n"}, {"<N007L255\r\n"}, "", 1},
      {"over-long without LF reported once", lf, {std::string(85, 'y')}, {}, "", 1, true},
  };
  for (const auto& c : cases) {
    for (const Fed& fed : {FedByReads(c.rules, c.chunks), FedByBytes(c.rules, c.chunks)}) {
      EXPECT_EQ(fed.lines, c.lines) << c.what;
      EXPECT_EQ(fed.pending, c.pending) << c.what;
      EXPECT_EQ(fed.overLong, c.overLong) << c.what;
      EXPECT_EQ(fed.discarding, c.discarding) << c.what;
    }
  }
}

TEST(LineReader, DroppedCountsTheHeldTextOfTheLastReadOnly) {
  LineReader reader(kCarriageReturnLines);
  const size_t longest = kCarriageReturnLines.longestLine;
  EXPECT_TRUE(reader.Add(std::string(longest, 'x')).empty());
  EXPECT_EQ(reader.Dropped(), 0u);
  EXPECT_TRUE(reader.Add("y").empty());
  EXPECT_EQ(reader.Dropped(), longest);
  // The rest of the over-long line goes with it; the next line is whole.
  EXPECT_EQ(reader.Add("\rtemp=20\r"), (Lines{"temp=20"}));
  EXPECT_EQ(reader.Dropped(), 0u);
  // Two over-long lines in one read are two lines' held text.
  reader.Add(std::string(longest + 1, 'x') + "\r" + std::string(longest + 1, 'x'));
  EXPECT_EQ(reader.Dropped(), 2 * longest);
}

}  // namespace
}  // namespace rt
