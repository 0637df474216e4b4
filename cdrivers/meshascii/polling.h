// The silence poll: after how many quiet seconds the driver polls the
// interface, and whether it polls at all.
#pragma once

#include <cstdint>
#include <optional>

struct PollingPeriod {
  bool doPing = true;
  // The wait of every turn of the loop; the poll goes out when it passes
  // without input from host or interface.
  int seconds = 2;
};

// Without polling the loop still wakes this often.
inline constexpr int kIdleSeconds = 5;
// Longest period the command line may ask for (the period is a 16-bit
// value).
inline constexpr int kLongestPeriod = 65535;

// The period from the command line: decimal digits only, 0 (no polling) to
// kLongestPeriod. Nothing for a missing, empty, signed, non-numeric or too
// large value.
std::optional<PollingPeriod> PollingFromArgument(const char* text);

// The period asked for by the host's "l" command: 0 stops polling.
PollingPeriod PollingFromRequest(std::uint8_t seconds);
