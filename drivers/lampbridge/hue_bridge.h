// The bridge settings from the command line and the driver's light table:
// module state that lives for the whole process.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/lampbridge/hue_light.h"

class cPollTimer;
class cDeepScanTimer;

namespace HueBridge {

// The bridge user name: the path element after "/api/" in every bridge URL.
// A secret: it never appears in a log line (see MaskUserName).
extern std::string gHueUser;
// The bridge's host name or IP address, as it goes into URLs.
extern std::string gBridgeAddress;
// The bridge's TCP port as decimal text.
extern std::string gBridgePort;
// Light number to light. Entries are only ever added, so a reference to a
// light stays valid for the life of the process.
extern std::map<int, cHueLight> gLights;
// The ZigBee channel last reported to the host; 0 before the first report.
extern int gLastZigbeeChannel;
extern std::unique_ptr<cPollTimer> gPollTimer;
extern std::unique_ptr<cDeepScanTimer> gDeepScanTimer;

// The text with every occurrence of the user name replaced by asterisks.
std::string MaskUserName(std::string_view text);

}  // namespace HueBridge
