// A clock that moves only when the test moves it.
#pragma once

#include <chrono>

#include "cdrivers/common/rf/repeat_window.h"

struct FakeClock {
  cRepeatWindow::Clock::time_point now{};

  cRepeatWindow::Now Source() {
    return [this] { return now; };
  }
  void Advance(std::chrono::microseconds by) { now += by; }
};
