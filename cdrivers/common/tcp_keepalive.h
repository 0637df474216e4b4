// TCP keepalive on a device connection. A serial-to-network bridge that
// loses power sends no close: without probes its connection would look
// open, and silent, for ever. With them the kernel ends it after about
// 60 s of silence plus three unanswered probes 10 s apart, and the driver
// sees the end of its device stream within about two minutes.
#pragma once

#include <chrono>

inline constexpr std::chrono::seconds kKeepaliveIdle{60};
inline constexpr std::chrono::seconds kKeepaliveInterval{10};
inline constexpr int kKeepaliveProbes = 3;

// Turns keepalive on for the TCP socket `fd` with the times above. Answers
// whether every option was taken.
bool EnableTcpKeepalive(int fd);
