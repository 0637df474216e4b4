/*
 * Counts main-loop turns: the first 40 answer false, the 41st answers true and restarts the count.
 */
#include "drivers/tagreader/sweep_pace.h"

namespace tagreader {

bool SweepPace::Turn() {
  if (++turns_ < kTurnsPerSweep) return false;
  turns_ = 0;
  return true;
}

}  // namespace tagreader
