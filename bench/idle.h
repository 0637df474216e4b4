// Every program left idle for ten seconds with its host and device
// connected, all at once so that the run stays short: CPU share of one core
// and peak resident memory, printed as a table.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// A program some other process keeps connected (the USB driver, whose
// device is emulated in the benchmark's USB child): measured alongside.
struct IdleElsewhere {
  std::string name;
  pid_t pid = -1;
  std::string failure;  // why it is not running
};

// Prints the table; answers how many programs could not be measured.
int PrintIdleTable(const std::vector<IdleElsewhere>& elsewhere = {});

}  // namespace bench
