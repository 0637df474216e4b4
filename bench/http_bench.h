// The HTTP drivers' figures: gatewaylink against the simulated controller
// (a change at a device to its host report; a host command to the
// controller's action and back to the acknowledgement; the load of a
// controller with many devices) and lampbridge against the fake bridge (a level command to
// the bridge's PUT and back to the acknowledgement), each beside a bare
// libcurl client on the same fake.
#pragma once

#include <string>

#include "bench/latency.h"

namespace bench {

struct HttpLatency {
  Samples driver;
  Samples baseline;
  std::string failure;
};

struct LoadFigures {
  int devices = 0;
  double secondsToLast = 0;
  double peakMb = 0;
  std::string failure;
};

HttpLatency MeasureGatewaylinkChange(int rounds);
HttpLatency MeasureGatewaylinkCommand(int rounds);
// The same command while another device's action keeps the controller
// busy for 5 s at a time (driver), beside the command with nothing else out
// (baseline).
HttpLatency MeasureGatewaylinkCommandBesideSlowAction(int rounds);
LoadFigures MeasureGatewaylinkLoad(int devices);
HttpLatency MeasureLampbridgeLevel(int rounds);

}  // namespace bench
