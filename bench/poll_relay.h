// The baseline the driver is measured against: the least a program can do
// to carry the same bytes between the host and the thermostat. One poll(2)
// loop over the host link and the serial line; a host packet becomes its
// device line and its acknowledgement, a device line becomes its report.
// No event loop, no timers, no logging.
#pragma once

#include <string>

namespace bench {

// Connects to the host on 127.0.0.1:`hostPort`, opens the terminal at
// `devicePath` and relays until the host closes the link. The exit code of
// the relay process: 0 when the host closed it, 1 on any failure.
int RunPollRelay(int hostPort, const std::string& devicePath);

}  // namespace bench
