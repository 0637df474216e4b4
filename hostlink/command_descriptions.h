// Command codes of security-sensor events that the command description
// recognises. They have no values in this system; a driver that knows its
// sensors' codes may set them.
#pragma once

#include <string>

namespace objCommandSupport {

extern std::string kCommSecurityMinAlarm;
extern std::string kCommSecurityMinSafe;
extern std::string kCommSecurityMaxAlarm;
extern std::string kCommSecurityMaxSafe;
extern std::string kCommSecurityMotion;
extern std::string kCommSecurityNoMotion;

}  // namespace objCommandSupport
