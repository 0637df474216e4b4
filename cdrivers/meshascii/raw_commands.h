// The bytes of the host's raw-data commands for the driver itself: "X"
// (bytes for the interface) and "x" (bytes taken as if the interface had
// sent them). Byte 9 AND 0x3F gives the count n; the bytes start at byte 10.
// Neither ever reaches past the packet.
#pragma once

#include <cstdint>
#include <span>

#include "cdrivers/common/host_packet.h"

// "X": n + 2 bytes from byte 10, the data and the packet's closing carriage
// return after it.
std::span<const std::uint8_t> RawLineOf(const HostPacket& packet);

// "x": n + 1 bytes from byte 10. The packet's own closing carriage return is
// never part of them: it would start the next line the interface sends.
std::span<const std::uint8_t> SimulatedInputOf(const HostPacket& packet);
