// One line-device program under a hostile host and a hostile device for a
// set time, built with the sanitizers. Valid commands and reports carry
// sequence numbers and are mixed with junk, bursts, pauses and (where the
// driver reconnects) the device going away. The verdict: the program did
// not crash or report a sanitizer error, its resident memory stayed flat
// (growth under 1 MB) over the timed run that follows a warm-up with every
// kind of traffic, and every valid command and report arrived, in order.
#pragma once

#include <chrono>
#include <string>

#include "bench/driver_rows.h"

namespace soak {

struct SoakResult {
  std::string name;
  long commands = 0;  // valid host commands sent
  // Of those, answered "not taken": the device crossed them on the line.
  long notTaken = 0;
  // Of those, let go unanswered by a report that reached the host first.
  long letGo = 0;
  long reports = 0;   // valid device reports sent
  long junk = 0;      // junk packets and frames, both ways
  long deviceLosses = 0;
  double rssGrowthKb = 0;
  std::string failure;  // empty: passed
  std::string detail;   // what else the run showed, when anything
};

SoakResult SoakLineRow(const bench::DriverRow& row, std::chrono::seconds duration, unsigned seed);

}  // namespace soak
