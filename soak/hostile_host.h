// What a hostile host throws at a driver between its valid commands:
// well-framed packets of random content, packets too short for their
// fields, and packets longer than the driver takes. None of them is a
// command for the driver itself, so none may end it or change its mode.
// A framework driver drops what is pending on the link with a packet whose
// length it refuses (too short or too long): the soak sends those only once
// everything before them has arrived, and pauses after them. A C driver
// ends on one, so it is never sent them.
#pragma once

#include <string>

#include "bench/driver_rows.h"

namespace soak {

enum class HostJunk { Random, Short, Oversized };

std::string MakeHostJunk(bench::HostFormat format, HostJunk kind, bench::Rng& rng);

// Oversized junk sizes run from kOversizedLeast to kOversizedMost bytes of
// value (key/value packets; a common packet is always 255 bytes long).
constexpr size_t kOversizedLeast = 20000;
constexpr size_t kOversizedMost = 60000;
// An oversized packet whose value is `valueBytes` long.
std::string MakeOversizedHostJunk(bench::HostFormat format, size_t valueBytes, bench::Rng& rng);

}  // namespace soak
