// The thermostat's line protocol as tables: framing of the device's byte
// stream, name and value of a line, and the clock line.
#include "drivers/thermoline/thermostat_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace thermoline {
namespace {

using Lines = std::vector<std::string>;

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

TEST(LineFramer, DropsTextThatNeverEndsButKeepsFraming) {
  LineFramer framer;
  const std::string endless(LineFramer::kMaxPendingBytes, 'x');
  EXPECT_TRUE(framer.Add(endless).empty());
  EXPECT_EQ(framer.Dropped(), 0u);
  EXPECT_EQ(framer.Add("y").size(), 0u);
  EXPECT_EQ(framer.Dropped(), LineFramer::kMaxPendingBytes);
  EXPECT_EQ(framer.Add("\rtemp=20\r"), (Lines{"y", "temp=20"}));
  EXPECT_EQ(framer.Dropped(), 0u);
}

TEST(SplitNameValue, TakesTheTextsAroundTheFirstEqualsSign) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"temp=21.5", "temp", "21.5"},
      {"TEMP=20", "TEMP", "20"},
      {"temp = 20", "temp ", " 20"},
      {"temp=", "temp", ""},
      {"no equals sign", "no equals sign", ""},
      {"", "", ""},
      {"note=a=b", "note", "a"},
      {"=value", "", "value"},
      {"a==b", "a", ""},
  };
  for (const auto& c : cases) {
    const NameValue split = SplitNameValue(c.line);
    EXPECT_EQ(split.name, c.name) << c.line;
    EXPECT_EQ(split.value, c.value) << c.line;
  }
}

TEST(ClockLine, HourAndSuffixAsTheDeviceReadsThem) {
  struct Case {
    int hour;
    int minute;
    const char* line;
  };
  const Case cases[] = {
      {0, 7, "time=0:07a"},   {0, 0, "time=0:00a"},    {9, 0, "time=9:00a"},  {11, 59, "time=11:59a"},
      {12, 0, "time=12:00a"}, {12, 30, "time=12:30a"}, {13, 5, "time=1:05p"}, {23, 59, "time=11:59p"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClockLine(c.hour, c.minute), c.line) << c.hour << ":" << c.minute;
  }
}

}  // namespace
}  // namespace thermoline
