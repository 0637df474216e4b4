// TCP on 127.0.0.1 for the fake host and the fake devices. Every socket made
// here is close-on-exec, so a driver started by a test never inherits one,
// and non-blocking, so no call can outlast its deadline.
#pragma once

#include <chrono>

#include "tests/support/unique_fd.h"

namespace testsupport {

// Listens on 127.0.0.1:`port` (0: an ephemeral port) with SO_REUSEADDR and
// stores the bound port in `bound_port`. An invalid descriptor on failure.
UniqueFd ListenOnLoopback(int port, int& bound_port);

// Accepts one connection within the time-out; an invalid descriptor if none.
UniqueFd AcceptWithin(int listener, std::chrono::milliseconds timeout);

// Connects to 127.0.0.1:`port` within the time-out; an invalid descriptor
// when refused or timed out.
// `receiveBufferBytes` above 0 sets the connection's receive buffer.
UniqueFd ConnectToLoopback(int port, std::chrono::milliseconds timeout, int receiveBufferBytes = 0);

// A port on 127.0.0.1 where nothing listens: connecting to it is refused.
int UnusedLoopbackPort();

}  // namespace testsupport
