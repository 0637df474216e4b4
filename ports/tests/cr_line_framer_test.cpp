// The carriage-return line framer as tables: lines however the bytes
// arrive, the CR LF line end split across reads, and the size cap.
#include "ports/cr_line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ports {
namespace {

using Lines = std::vector<std::string>;
using LineFramer = CarriageReturnLineFramer;

TEST(LineFramer, CutsLinesHoweverTheBytesArrive) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    Lines lines;
    std::string pending;
  };
  const Case cases[] = {
      {"one line", {"temp=21.5\r"}, {"temp=21.5"}, ""},
      {"two lines in one read", {"temp=21.5\rhumi=40\r"}, {"temp=21.5", "humi=40"}, ""},
      {"CR LF is one line end", {"temp=21.5\r\nhumi=40\r\n"}, {"temp=21.5", "humi=40"}, ""},
      {"line split across reads", {"te", "mp=2", "1.5\r"}, {"temp=21.5"}, ""},
      {"CR LF split across reads", {"temp=21.5\r", "\nhumi=40\r"}, {"temp=21.5", "humi=40"}, ""},
      {"text without CR waits", {"temp=2", "1"}, {}, "temp=21"},
      {"empty lines stay lines", {"\r\r\n\r"}, {"", "", ""}, ""},
      {"a lone LF is text", {"\ntemp=1\r"}, {"\ntemp=1"}, ""},
      {"LF after text is text", {"a\nb\r"}, {"a\nb"}, ""},
      {"only the first LF after CR belongs to it", {"a\r\n\nb\r"}, {"a", "\nb"}, ""},
  };
  for (const auto& c : cases) {
    LineFramer framer;
    Lines lines;
    for (const auto& chunk : c.chunks) {
      for (auto& line : framer.Add(chunk)) lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(framer.Pending(), c.pending) << c.what;
    EXPECT_EQ(framer.Dropped(), 0u) << c.what;
  }
}

TEST(LineFramer, DropsAnOverLongLineToItsCarriageReturnAndKeepsFraming) {
  LineFramer framer;
  const std::string endless(LineFramer::kMaxPendingBytes, 'x');
  EXPECT_TRUE(framer.Add(endless).empty());
  EXPECT_EQ(framer.Dropped(), 0u);
  EXPECT_EQ(framer.Add("y").size(), 0u);
  EXPECT_EQ(framer.Dropped(), LineFramer::kMaxPendingBytes);
  // The rest of the over-long line goes with it; the next line is whole.
  EXPECT_EQ(framer.Add("\rtemp=20\r"), (Lines{"temp=20"}));
  EXPECT_EQ(framer.Dropped(), 0u);
}

TEST(LineFramer, TheTailOfAnOverLongLineIsNeverALine) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    Lines lines;
  };
  const std::string full(LineFramer::kMaxPendingBytes, 'A');
  const Case cases[] = {
      {"tail in the same read", {full + "temp=99\rhumi=40\r"}, {"humi=40"}},
      {"tail in later reads", {full, "te", "mp=99", "\r", "humi=40\r"}, {"humi=40"}},
      {"tail longer than the cap", {full + std::string(3 * LineFramer::kMaxPendingBytes, 'B') + "temp=99\rok=1\r"},
       {"ok=1"}},
      {"CR LF ends the over-long line", {full + "temp=99\r", "\nhumi=40\r\n"}, {"humi=40"}},
      {"a line of exactly the cap is kept", {full + "\r"}, {full}},
  };
  for (const auto& c : cases) {
    LineFramer framer;
    Lines lines;
    size_t dropped = 0;
    for (const auto& chunk : c.chunks) {
      for (auto& line : framer.Add(chunk)) lines.push_back(line);
      dropped += framer.Dropped();
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(framer.Pending(), "") << c.what;
    EXPECT_FALSE(framer.Discarding()) << c.what;
    // One over-long line is reported once, as the text held at the cap.
    EXPECT_EQ(dropped, c.lines.size() == 1 && c.lines[0] == full ? 0u : LineFramer::kMaxPendingBytes) << c.what;
  }
}

}  // namespace
}  // namespace ports
