// The vehicle-detector driver's rows of the host link and of the device port.
#pragma once

#include <string>

#include "hostlink/host_profile.h"
#include "ports/port_profile.h"

namespace detectorlink {

const hostlink::HostLinkProfile& HostRow();
const ports::PortProfile& PortRow();

// The driver's writelog: long texts (hex dumps of frames and raw data) leave
// in log packets of 200 characters, then three polls of the host socket so
// that they reach the host at once.
void LogInPiecesThenPoll(const std::string& text, int level);

}  // namespace detectorlink
