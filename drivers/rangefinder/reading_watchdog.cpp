/*
 * Counts turns and compares times only when a look is due.
 */
#include "drivers/rangefinder/reading_watchdog.h"

namespace rangefinder {

ReadingWatchdog::Verdict ReadingWatchdog::AfterTurn(std::optional<rt::TimePoint> last_reading, rt::TimePoint now) {
  if (++turns_ < kTurnsBetweenLooks) return Verdict::NotDue;
  turns_ = 0;
  if (!last_reading) return Verdict::NoDataYet;
  // A silence of exactly 10 seconds still counts as Alive.
  return now - *last_reading > kLongestSilence ? Verdict::Silent : Verdict::Alive;
}

}  // namespace rangefinder
