// The most-frequent-value filter: which readings make a report, for window
// sizes, ties, the first report and moves around the threshold.
#include "drivers/rangefinder/mode_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rangefinder {
namespace {

struct FilterCase {
  const char* name;
  int window;
  int threshold;
  std::vector<int> readings;
  // What Add answers for each reading, in order (nullopt: no report).
  std::vector<std::optional<int>> reports;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class ModeFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ModeFilterTest, ReportsTheModeWhenItMovesByTheThreshold) {
  const FilterCase& c = GetParam();
  ASSERT_EQ(c.readings.size(), c.reports.size());
  ModeFilter filter(FilterSettings{c.window, c.threshold});
  std::vector<std::optional<int>> got;
  for (const int reading : c.readings) got.push_back(filter.Add(reading));
  EXPECT_EQ(got, c.reports);
}

constexpr std::nullopt_t no = std::nullopt;

std::vector<int> Repeat(int value, int times) { return std::vector<int>(static_cast<size_t>(times), value); }

std::vector<std::optional<int>> Silence(int times) {
  return std::vector<std::optional<int>>(static_cast<size_t>(times));
}

template <typename T>
std::vector<T> Then(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ModeFilterTest,
    ::testing::Values(
        // The first report comes with reading window + 1, whatever it is.
        FilterCase{"WindowOneFollowsEveryMove", 1, 3, {100, 100, 102, 103, 99}, {no, 100, no, 103, 99}},
        FilterCase{"WindowTwoTieGoesToTheOlder", 2, 1, {10, 20, 30, 30, 40}, {no, no, 20, 30, no}},
        FilterCase{"WindowThreeFirstReport", 3, 3, {100, 100, 101, 101, 102}, {no, no, no, 101, no}},
        FilterCase{"WindowThreeAllDifferentTakesTheOldest", 3, 1, {100, 110, 120, 130}, {no, no, no, 110}},
        // A stray echo among steady readings never reaches the host.
        FilterCase{"WindowSevenIgnoresAStrayEcho",
                   7,
                   3,
                   {200, 200, 200, 200, 200, 200, 200, 15, 200, 200},
                   {no, no, no, no, no, no, no, 200, no, no}},
        FilterCase{"WindowFiftyFirstReportAtFiftyOne", 50, 3, Repeat(80, 51), Then(Silence(50), {80})},
        FilterCase{"WindowFiftyMovesOnceTheNewValueLeads", 50, 3, Then(Repeat(80, 51), Repeat(90, 26)),
                   Then(Then(Silence(50), {80}), Then(Silence(25), {90}))}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Threshold, ModeFilterTest,
    ::testing::Values(FilterCase{"BelowIsNotReported", 1, 3, {101, 101, 103, 99}, {no, 101, no, no}},
                      FilterCase{"AtIsReportedUpward", 1, 3, {101, 101, 104}, {no, 101, 104}},
                      FilterCase{"AtIsReportedDownward", 1, 3, {101, 101, 98}, {no, 101, 98}},
                      // The distance counts from the last report, not from the
                      // last mode: small steps add up.
                      FilterCase{"SmallStepsAddUp", 1, 3, {100, 100, 101, 102, 103, 104}, {no, 100, no, no, 103, no}},
                      FilterCase{"ThresholdOneReportsEveryChange", 1, 1, {5, 5, 6, 6, 5}, {no, 5, 6, no, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModeFilter, WindowAndThresholdBelowOneCountAsOne) {
  ModeFilter filter(FilterSettings{0, -4});
  EXPECT_EQ(filter.Add(7), std::nullopt);
  EXPECT_EQ(filter.Add(7), 7);
  EXPECT_EQ(filter.Add(8), 8);
  EXPECT_EQ(filter.LastReported(), 8);
}

}  // namespace
}  // namespace rangefinder
