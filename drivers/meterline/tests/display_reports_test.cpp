// The report rule: the first packet reports value and unit; later values
// only when they moved by the significant change since the last value
// reported; the unit whenever the mode or the multiplier changed.
#include "drivers/meterline/display_reports.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/meterline/tests/meter_packets.h"

namespace meterline {

// Readable reports in failure messages.
void PrintTo(const DisplayReport& r, std::ostream* os) {
  *os << (r.kind == DisplayReport::Kind::Value ? "value " : "unit ") << '"' << r.text << '"';
}

namespace {

using metertest::Packet;
using Kind = DisplayReport::Kind;

DisplayReport Value(const std::string& text) { return {Kind::Value, text}; }
DisplayReport Unit(const std::string& text) { return {Kind::Unit, text}; }

// Mode and value are both new to a fresh object, so both are due whatever the threshold is.
TEST(DisplayReports, FirstPacketReportsTheValueThenTheUnit) {
  DisplayReports reports;
  EXPECT_EQ(reports.Due(Packet(1, "230.0"), 1.0), (std::vector{Value("230.0"), Unit("AC V")}));
}

TEST(DisplayReports, ValuesAreReportedWhenTheyMoveByTheSignificantChange) {
  struct Row {
    const char* name;
    double threshold;
    std::vector<std::string> shown;
    std::vector<std::string> reported;
  };
  // The values near a threshold are sums of halves, quarters and eighths, which a double holds
  // exactly, so "exactly the threshold" does not hang on rounding. With 0.25, 1.250 is reported
  // and becomes the new reference, and 1.375 is only 0.125 away from it. With 0.5, 1.250 and 1.375
  // are both measured against 1.000, so slow drift is reported once it adds up to 1.500.
  const Row rows[] = {
      {"an unchanged value is not reported again", 0.5, {"1.000", "1.000", "1.000"}, {"1.000"}},
      {"a change exactly the threshold is reported", 0.25, {"1.000", "1.250", "1.375"}, {"1.000", "1.250"}},
      {"smaller steps are measured against the last report",
       0.5,
       {"1.000", "1.250", "1.375", "1.500", "1.750"},
       {"1.000", "1.500"}},
      {"downward moves count too", 0.5, {"2.000", "1.750", "1.500"}, {"2.000", "1.500"}},
      {"threshold 0 reports every packet", 0, {"1.000", "1.000", "1.000"}, {"1.000", "1.000", "1.000"}},
      {"a negative threshold reports every packet", -1, {"1.000", "1.000"}, {"1.000", "1.000"}},
      {"text without a number counts as 0", 0.5, {"0.000", "----", " 0.L ", "0.600"}, {"0.000", "0.600"}},
      {"leaving a non-number is a move from 0", 1, {"----", "1.000"}, {"----", "1.000"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new object for each row, because it remembers the last reported value and unit.
    DisplayReports reports;
    std::vector<std::string> reported;
    for (const auto& shown : row.shown) {
      for (const auto& report : reports.Due(Packet(0, shown), row.threshold)) {
        if (report.kind == Kind::Value) reported.push_back(report.text);
      }
    }
    EXPECT_EQ(reported, row.reported);
  }
}

TEST(DisplayReports, UnitIsReportedWhenTheModeChanges) {
  DisplayReports reports;
  // The threshold of 100 keeps the value silent after the first packet, so whatever follows can
  // only be a unit report.
  ASSERT_EQ(reports.Due(Packet(0, "1.000"), 100).size(), 2u);
  EXPECT_EQ(reports.Due(Packet(0, "1.000"), 100), std::vector<DisplayReport>{});
  EXPECT_EQ(reports.Due(Packet(8, "1.000"), 100), std::vector{Unit("OHM")});
  // A mode the meter has not is reported once, until the mode changes.
  EXPECT_EQ(reports.Due(Packet(26, "1.000"), 100), std::vector{Unit("???")});
  EXPECT_EQ(reports.Due(Packet(26, "1.000"), 100), std::vector<DisplayReport>{});
  EXPECT_EQ(reports.Due(Packet(200, "1.000"), 100), std::vector{Unit("???")});
}

TEST(DisplayReports, ValueGoesBeforeUnitWhenBothAreDue) {
  DisplayReports reports;
  reports.Due(Packet(3, "10.00"), 1);
  EXPECT_EQ(reports.Due(Packet(4, "0.100"), 1), (std::vector{Value("0.100"), Unit("DC A")}));
}

TEST(DisplayReports, AChangeOfMultiplierOrSignIsReported) {
  using metertest::Lit;
  struct Step {
    unsigned char mode;
    const char* shown;
    const char* lit;
    std::vector<DisplayReport> due;
  };
  // Each step depends on what the steps before it left as last reported, so their order is part of
  // the test. The threshold is 0.5. From k to M the digits do not move, and the unit alone tells
  // the host of the new scale. The sign counts as part of the number: 1.234 to -1.234 is a move of
  // 2.468. MAX changes neither value nor unit, so it causes no report.
  const Step steps[] = {
      {8, "4.700", "k Ohm", {Value("4.700"), Unit("kOHM")}},
      {8, "4.700", "k Ohm", {}},
      // The digits stay, the reading is a thousand times larger.
      {8, "4.700", "M Ohm", {Unit("MOHM")}},
      {8, "4.700", "Ohm", {Unit("OHM")}},
      {0, "1.234", "m V", {Value("1.234"), Unit("DC mV")}},
      {0, "1.234", "- m V", {Value("-1.234")}},
      {0, "1.234", "MAX - m V", {}},
      // A mode that names its multiplier reports its own text once.
      {3, "1.234", "- m A", {Unit("DC mA")}},
      {3, "1.234", "- m A", {}},
  };
  // Shared by all steps on purpose; a fresh object would report value and unit every time.
  DisplayReports reports;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto& step = steps[i];
    EXPECT_EQ(reports.Due(Packet(step.mode, step.shown, Lit(step.lit)), 0.5), step.due);
  }
}

}  // namespace
}  // namespace meterline
