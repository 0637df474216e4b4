// Pipelined commands through a line driver: the host writes many commands
// at once and the device reads as fast as it can. What it measures is the
// time from the host's first byte to the last command's device bytes and
// the last acknowledgement, beside the poll(2) relay carrying the same
// bytes (poll_relay.h).
#pragma once

#include <string>

#include "bench/driver_rows.h"

namespace bench {

struct PipelinedFigures {
  // Median of the turns, in milliseconds.
  double driverMs = 0;
  double relayMs = 0;
  std::string failure;
};

// `turns` runs of `commands` commands through the driver and through the
// relay, taking turns. The row's commands must be acknowledged at once
// (no completion bytes), and `commands` a multiple of its sequence modulo.
PipelinedFigures MeasurePipelined(const DriverRow& row, int commands, int turns);

}  // namespace bench
