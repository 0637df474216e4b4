/*
 * Checks how a polling period is read from the command line and from a host request, with zero
 * turning polling off in both.
 */
#include "cdrivers/meshascii/polling.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ViziaPollingTest, PeriodFromTheCommandLine) {
  struct Case {
    const char* text;
    bool doPing;
    int seconds;
  };
  // "0" is valid but means no polling; the seconds are then kIdleSeconds, not 0. Leading zeros do
  // not matter.
  const Case cases[] = {
      {"1", true, 1},
      {"30", true, 30},
      {"0", false, kIdleSeconds},
      {"65535", true, 65535},
      {"007", true, 7},
  };
  for (const auto& c : cases) {
    const auto polling = PollingFromArgument(c.text);
    ASSERT_TRUE(polling) << c.text;
    EXPECT_EQ(polling->doPing, c.doPing) << c.text;
    EXPECT_EQ(polling->seconds, c.seconds) << c.text;
  }
}

TEST(ViziaPollingTest, AnythingButANumberOfSecondsIsRefused) {
  // 65536 is one above the highest period accepted. Signs, blanks and units are refused, not
  // skipped.
  for (const char* text : {"", "-1", "+5", " 5", "5s", "abc", "65536", "99999999999"}) {
    EXPECT_EQ(PollingFromArgument(text), std::nullopt) << text;
  }
  EXPECT_EQ(PollingFromArgument(nullptr), std::nullopt);
}

TEST(ViziaPollingTest, HostRequestZeroStopsPolling) {
  EXPECT_FALSE(PollingFromRequest(0).doPing);
  EXPECT_EQ(PollingFromRequest(0).seconds, kIdleSeconds);
  EXPECT_TRUE(PollingFromRequest(255).doPing);
  EXPECT_EQ(PollingFromRequest(255).seconds, 255);
}

}  // namespace
