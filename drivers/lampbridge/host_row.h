// The lighting-bridge driver's row of the host link.
#pragma once

#include "hostlink/host_profile.h"

namespace lampbridge {

const hostlink::HostLinkProfile& HostRow();

}  // namespace lampbridge
