// Runs the event loop until a condition holds, so that tests wait for what
// they expect with a deadline instead of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <functional>

#include "runtime/event_loop.h"
#include "tests/support/deadline.h"

namespace rt {

// Runs the event loop in short slices until `done` holds; false when the
// time-out passes first.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const testsupport::Deadline deadline(timeout);
  while (!done()) {
    if (deadline.Passed()) return false;
    DoEvents(5);
  }
  return true;
}

}  // namespace rt
