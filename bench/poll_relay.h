// The baseline a program is measured against: the least a program can do
// to carry the same bytes between the host and the device. One poll(2)
// loop over the host link and the device; the n-th whole host packet
// becomes the row's device bytes for command n (and, once the device's
// completion bytes are in, its acknowledgement), and device bytes holding
// the row's report n become its host packet. No parsing beyond cutting
// host packets, no event loop, no timers, no logging.
#pragma once

#include "bench/driver_rows.h"

namespace bench {

// Connects to the host on 127.0.0.1:`hostPort`, opens the device as the
// row's transport says (`devicePath` or 127.0.0.1:`devicePort`) and relays
// until the host closes the link. The exit code of the relay process: 0
// when the host closed it, 1 on any failure.
int RunPollRelay(const DriverRow& row, int hostPort, const std::string& devicePath, int devicePort);

}  // namespace bench
