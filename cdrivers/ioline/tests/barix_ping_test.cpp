// The ping countdown in quiet seconds, and what counts as the answer.
#include "cdrivers/ioline/barix_ping.h"

#include <gtest/gtest.h>

namespace {

// Quiet seconds until the countdown asks for a ping (at most `limit`).
int SecondsToPing(cPingCountdown& countdown, int limit = 100000) {
  // Counting starts at one, so the returned number includes the quiet second that asked for the
  // ping.
  for (int second = 1; second <= limit; ++second) {
    if (countdown.QuietSecond()) return second;
  }
  // No test expects -1, so a countdown that stays silent fails its comparison instead of looping
  // on.
  return -1;
}

TEST(BarixPingTest, FirstPingAfterThirtyQuietSecondsThenEveryThirty) {
  cPingCountdown countdown;
  EXPECT_EQ(SecondsToPing(countdown), 30);
  // PingAnswered returns true only when the device is to be given up, so false here means carry
  // on.
  EXPECT_FALSE(countdown.PingAnswered(true));
  EXPECT_EQ(SecondsToPing(countdown), 30);
}

TEST(BarixPingTest, DeviceDataPutsThePingSixtySecondsAway) {
  cPingCountdown countdown;
  // After 29 quiet seconds the ping is one second away. Device data replaces what is left of the
  // count, so the result is 60, not 61.
  for (int i = 0; i < 29; ++i) countdown.QuietSecond();
  countdown.DeviceSpoke();
  EXPECT_EQ(SecondsToPing(countdown), 60);
}

TEST(BarixPingTest, ThreeFailedPingsInARowGiveTheDeviceUp) {
  cPingCountdown countdown;
  EXPECT_EQ(SecondsToPing(countdown), 30);
  EXPECT_FALSE(countdown.PingAnswered(false));
  // A failed ping is retried after ten seconds instead of thirty, so a mute device is given up
  // after 30 + 10 + 10 = 50 quiet seconds.
  EXPECT_EQ(SecondsToPing(countdown), 10);
  EXPECT_FALSE(countdown.PingAnswered(false));
  EXPECT_EQ(SecondsToPing(countdown), 10);
  EXPECT_TRUE(countdown.PingAnswered(false));
}

TEST(BarixPingTest, AGoodPingRestoresTheFailuresAllowed) {
  cPingCountdown countdown;
  SecondsToPing(countdown);
  EXPECT_FALSE(countdown.PingAnswered(false));
  SecondsToPing(countdown);
  EXPECT_FALSE(countdown.PingAnswered(false));
  SecondsToPing(countdown);
  EXPECT_FALSE(countdown.PingAnswered(true));
  EXPECT_EQ(countdown.FailuresLeft(), cPingCountdown::kFailuresAllowed);
  // Two failures were used up before the good ping. Had it not restored them, the first failure
  // here would be the third and return true.
  for (int i = 0; i < 2; ++i) {
    SecondsToPing(countdown);
    EXPECT_FALSE(countdown.PingAnswered(false));
  }
}

TEST(BarixPingTest, TheAnswerBeginsWithThePingsWord) {
  const struct {
    const char* line;
    bool answer;
  } cases[] = {
      {"version,1.05", true}, {"Version 2.3", true}, {"version", true},
      {"ersion", false},      {"versio", false},     {"cmderr", false},
      {"state,1,1", false},   {"", false},           {"xversion", false},
  };
  // The word must be whole and at the start, but its case does not matter: "Version 2.3" passes,
  // "versio" and "xversion" do not.
  for (const auto& c : cases) EXPECT_EQ(IsPingAnswer(c.line), c.answer) << c.line;
}

}  // namespace
