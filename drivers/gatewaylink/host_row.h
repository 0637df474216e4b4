// The controller driver's row of the host link.
#pragma once

#include "hostlink/host_profile.h"

namespace gatewaylink {

const hostlink::HostLinkProfile& HostRow();

}  // namespace gatewaylink
