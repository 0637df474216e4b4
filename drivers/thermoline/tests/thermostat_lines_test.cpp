// The thermostat's line protocol as tables: name and value of a line, and
// the clock line.
#include "drivers/thermoline/thermostat_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace thermoline {
namespace {


TEST(SplitNameValue, TakesTheTextsAroundTheFirstEqualsSign) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  };
  // Spaces and letter case are kept as received, so a caller that wants "temp" must deal with
  // "temp " and "TEMP" itself. Both halves may be empty.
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
  // The rows sit on the edges: midnight and noon both take "a", 13 is the first hour with "p", and
  // 7 and 5 show the padded minute. No expected line has a carriage return, so whoever sends it
  // must add one.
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
