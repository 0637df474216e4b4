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

// Each case gets a fresh framer, and the lines from its chunks are collected before the
// comparison, so a row fixes what comes out, not which chunk released it.
TEST(LineFramer, CutsLinesHoweverTheBytesArrive) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    Lines lines;
    std::string pending;
  };
  // A CR ends a line, and an LF is swallowed only directly after one, even as the first byte of
  // the next chunk. So "\r\r\n\r" gives three empty lines, ended by CR, CR LF and CR.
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

// Exactly kMaxPendingBytes are held without loss; one byte more discards them all, and that new
// byte starts the pending text.
TEST(LineFramer, DropsTextThatNeverEndsButKeepsFraming) {
  LineFramer framer;
  const std::string endless(LineFramer::kMaxPendingBytes, 'x');
  EXPECT_TRUE(framer.Add(endless).empty());
  EXPECT_EQ(framer.Dropped(), 0u);
  EXPECT_EQ(framer.Add("y").size(), 0u);
  EXPECT_EQ(framer.Dropped(), LineFramer::kMaxPendingBytes);
  // The CR ends the surviving "y" as a line of its own, and Dropped is back at 0 rather than
  // adding up losses over the framer's life.
  EXPECT_EQ(framer.Add("\rtemp=20\r"), (Lines{"y", "temp=20"}));
  EXPECT_EQ(framer.Dropped(), 0u);
}

}  // namespace
}  // namespace ports
