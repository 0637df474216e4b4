// The lighting-bridge driver's row of the host link.
#pragma once

#include "hostlink/host_profile.h"

namespace lampbridge {

// Most host commands that wait for the bridge, behind the one it is
// carrying out; one more is refused with a level-4 line as it arrives.
inline constexpr size_t kMostWaitingCommands = 4096;

const hostlink::HostLinkProfile& HostRow();

}  // namespace lampbridge
