// TCP keepalive for a device link. A device that loses power sends no
// close, so without probes its connection looks open (and silent) for ever
// and the driver never ends; with them the system gives the link up about
// two minutes after the device went quiet, and the next read reports the
// loss as for any broken connection.
#pragma once

namespace rt {

// How the probes go: after this long without traffic, this many probes this
// far apart; no answer to any of them and the link is dropped.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;

// Turns keepalive on for the connected (or connecting) TCP socket `fd` with
// the timing above. False when the system refused a setting (the link works
// as before, just without the probes); an fd that is no TCP socket is such
// a refusal.
bool EnableTcpKeepAlive(int fd);

}  // namespace rt
