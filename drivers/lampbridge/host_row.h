// The lighting-bridge driver's row of the host link.
#pragma once

#include "hostlink/host_profile.h"

namespace lampbridge {

// Most host commands, and most of their bytes, that wait for the bridge
// behind the one it is carrying out; one more is refused with a level-4
// line as it arrives.
inline constexpr size_t kMostWaitingCommands = 4096;
inline constexpr size_t kMostWaitingCommandBytes = size_t{4} << 20;

const hostlink::HostLinkProfile& HostRow();

}  // namespace lampbridge
