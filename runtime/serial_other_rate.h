// The kernel's second termios interface, for rates without a constant. It
// has a header and a source of its own because <asm/termbits.h> cannot be
// included beside <termios.h>; use it through serial_line.h.
#pragma once

#include <optional>

namespace rt {

// Sets input and output rate of the terminal on `fd` to `baud`; answers the
// output rate the kernel then reports, or nothing (errno set) on failure.
std::optional<int> SetOtherRate(int fd, int baud);

// The output rate of the terminal on `fd` when it was set as a number;
// nothing when it was set through a constant or cannot be read.
std::optional<int> OtherRateOf(int fd);

}  // namespace rt
