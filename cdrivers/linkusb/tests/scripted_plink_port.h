// A PowerLinc port for tests: records every report written and every
// pause, and answers writes from a script (written, once it runs out).
#pragma once

#include <deque>
#include <vector>

#include "cdrivers/linkusb/plink_port.h"

class ScriptedPlinkPort : public iPlinkPort {
 public:
  int WritePowerLinc(const PlinkReport& report) override {
    int result = 0;
    if (!writeResults.empty()) {
      result = writeResults.front();
      writeResults.pop_front();
    }
    if (result == 0) writes.push_back(report);
    return result;
  }
  void Pause(std::chrono::milliseconds length) override { pauses.push_back(length); }

  std::deque<int> writeResults;
  std::vector<PlinkReport> writes;
  std::vector<std::chrono::milliseconds> pauses;
};
