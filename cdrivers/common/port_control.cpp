/*
 * Defines the state shared process-wide, with PingTime starting at 60 seconds.
 */
#include "cdrivers/common/port_control.h"

PortControlTable PCT;
int PingTime = 60;
int debugVal = 0;
timeval tStamp{};
