// How often the main loop sweeps the tag table for tags that have gone: on
// every 41st turn, about every 4.1 s with 100 ms slices and every 10.25 s
// with 250 ms slices (plus what the turns' work takes).
#pragma once

namespace tagreader {

class SweepPace {
 public:
  static constexpr int kTurnsPerSweep = 41;

  // Counts one main-loop turn; true on the turn that sweeps.
  bool Turn();

 private:
  int turns_ = 0;
};

}  // namespace tagreader
