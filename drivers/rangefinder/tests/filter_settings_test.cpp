// The filter's window and threshold as the command line gives them.
#include "drivers/rangefinder/filter_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rangefinder {
namespace {

// Checks how FilterSettingsFromArguments turns argument positions 5 and 6 into the filter's window
// and threshold. Each case pairs a whole argument list, usually the five leading positions of
// kHost with a tail added by With, with the two numbers expected from it. The one parameterised
// test parses that list and compares both. A position that is absent, or holds no positive number,
// gives 50 for the window and 3 for the threshold.
struct SettingsCase {
  const char* name;
  std::vector<std::string> args;
  int window;
  int threshold;
};

// GoogleTest finds this by argument lookup; without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class FilterSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

const std::vector<std::string> kHost = {"rangefinder", "/dev/ttyS0", "127.0.0.1", "20300", "id"};

// Works on a copy of kHost, so the tail starts at position 5: With({"9"}) sets a window and leaves
// position 6 absent.
std::vector<std::string> With(std::vector<std::string> tail) {
  std::vector<std::string> args = kHost;
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

TEST_P(FilterSettingsTest, ReadsPositionsFiveAndSix) {
  const FilterSettings settings = FilterSettingsFromArguments(GetParam().args);
  EXPECT_EQ(settings.window, GetParam().window);
  EXPECT_EQ(settings.threshold, GetParam().threshold);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FilterSettingsTest,
    ::testing::Values(SettingsCase{"Given", With({"7", "1"}), 7, 1},
                      SettingsCase{"ZeroMeansTheDefaults", With({"0", "0"}), 50, 3},
                      SettingsCase{"TextMeansTheDefaults", With({"wide", "x"}), 50, 3},
                      SettingsCase{"EmptyMeansTheDefaults", With({"", ""}), 50, 3},
                      SettingsCase{"NegativeMeansTheDefaults", With({"-5", "-1"}), 50, 3},
                      SettingsCase{"LeadingDigitsCount", With({"12cm", "4 steps"}), 12, 4},
                      SettingsCase{"HexadecimalAsTheHostWritesIt", With({"&h10", "2"}), 16, 2},
                      SettingsCase{"NoThreshold", With({"9"}), 9, 3}, SettingsCase{"NeitherPosition", kHost, 50, 3},
                      SettingsCase{"BannerLine", {"rangefinder", "x"}, 50, 3},
                      // "IP" with eight positions: the device address stands in
                      // position 6 and is read as the threshold too.
                      SettingsCase{"IpWithEightPositions",
                                   {"rangefinder", "IP", "127.0.0.1", "20300", "id", "5", "192.168.1.9", "4001", "-"},
                                   5,
                                   192}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rangefinder
