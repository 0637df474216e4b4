/*
 * Each start moves the deadline to a full length from now; at the deadline itself the window is
 * already over.
 */
#include "cdrivers/common/x10/repeat_window.h"

RepeatWindow::RepeatWindow(std::chrono::microseconds length, Clock clock)
    : length_(length), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point RepeatWindow::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void RepeatWindow::Start() { end_ = Now() + length_; }

bool RepeatWindow::Running() const { return Now() < end_; }
