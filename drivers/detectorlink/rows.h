// The vehicle-detector driver's rows of the host link and of the device port.
#pragma once

#include "hostlink/host_profile.h"
#include "ports/port_profile.h"

namespace detectorlink {

const hostlink::HostLinkProfile& HostRow();
const ports::PortProfile& PortRow();

}  // namespace detectorlink
