/*
 * Checks how a duration is written as text: fixed inputs must give exact strings, while the
 * sentence from HandlingClock is matched by pattern because its times differ from run to run.
 */
#include "drivers/gatewaylink/handling_time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace vera;

TEST(HandlingTime, SecondsInTheHashPattern) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Values round to two decimals and lose trailing zeros, but the point stays: 1.999 gives "2."
  // and 0.001 gives just ".".
  const Case cases[] = {
      {0.0, "."},    {0.001, "."},   {0.5, ".5"},    {0.05, ".05"},  {0.126, ".13"},
      {1.0, "1."},   {1.234, "1.23"}, {1.999, "2."}, {12.1, "12.1"}, {30.07, "30.07"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSecondsPattern(c.seconds), c.text) << c.seconds;
}

TEST(HandlingTime, TookLineHasTheWordsAroundTimeAndSeconds) {
  const HandlingClock clock;
  EXPECT_THAT(clock.TookLine("ON command handling began at: "),
              ::testing::MatchesRegex("ON command handling began at: [0-9]{2}:[0-9]{2}:[0-9]{2} and took [0-9]*\\.[0-9]* seconds\\."));
}

}  // namespace
