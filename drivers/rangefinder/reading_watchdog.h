// The watch on a silent sensor. The main loop asks after every turn; every
// 1000th turn (about every 200 seconds) the watchdog looks at when the last
// reading came: more than 10 seconds ago means the sensor or its line has
// died and the driver ends, so that the host can start it again. Times are
// on the event loop's monotonic clock, which tests can replace.
#pragma once

#include <chrono>
#include <optional>

#include "runtime/event_loop.h"

namespace rangefinder {

class ReadingWatchdog {
 public:
  static constexpr int kTurnsBetweenLooks = 1000;
  static constexpr std::chrono::seconds kLongestSilence{10};

  enum class Verdict {
    NotDue,     // not a turn to look on
    Alive,      // a reading came within the allowed silence
    NoDataYet,  // no reading has ever come: the driver runs on
    Silent,     // the sensor has been silent too long: the driver ends
  };

  // One main-loop turn has passed. `last_reading` is when the latest reading
  // came (none yet: empty), `now` the clock's time.
  Verdict AfterTurn(std::optional<rt::TimePoint> last_reading, rt::TimePoint now);

 private:
  int turns_ = 0;
};

}  // namespace rangefinder
