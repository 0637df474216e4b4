// The generic line driver's command line: device, host and, for a serial
// device, the line settings.
//
// 1 serial device or "IP", 2 host address, 3 host port, 4 interface name;
// with "IP": 5 device address, 6 device port; otherwise 5 speed index,
// 6 data bits ("7" or 8), 7 parity ("N", "O", else even), 8 stop bits ("2"
// or one), 9 not used, 10 DTR ("Y" on, else off). A missing setting counts
// as an empty one.
#pragma once

#include "cdrivers/common/serial_port.h"

// Line speed for a speed index; only its low four bits count: 0 300,
// 1 600, 2 1200, 3 1800, 4 2400, 5 3600, 6 4800, 7 7200, 8 9600, 9 14400,
// 10 19200, 11 28800, 12 38400, 13 57600, 14 115200, 15 230400.
unsigned BaudForSpeedIndex(int index);

// The decimal number at the start of `text` (0 when there is none, as for
// a missing argument).
int SpeedIndexOf(const char* text);

SerialSettings SerialSettingsFromArguments(int argc, char** argv);
