// The terminal layer every serial port in the system goes through: how a
// port name becomes a device path, the rate list and the speed constants,
// rates without a constant, and raw line settings. The event-loop port
// (serial_port.h) and the C drivers' port routines both build on it.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "runtime/serial_other_rate.h"

namespace rt {

enum class Parity { None, Odd, Even };

// Where a port named on a command line lives: a plain name is a device
// under /dev, an absolute path is taken as it is; anything else (empty,
// "." and "..", a relative path with a directory, which could lead
// anywhere) names no port and gives "".
std::string SerialDevicePath(const std::string& name);

// The drivers name a line speed by its index in this list of 16 rates
// (300 baud at index 0 up to 230400 at index 15); nothing outside it.
std::optional<int> BaudForRateIndex(int index);

// The termios constant for `baud`, or nothing when the rate has none and
// must be set as a number (SetOtherRate, serial_other_rate.h).
std::optional<speed_t> SpeedConstant(int baud);

// The output speed of the terminal open on `fd` in baud, also for rates
// that have no termios constant; empty when it cannot be read.
std::optional<int> LineRateOf(int fd);

// What raw line settings carry. A field left empty keeps what the port had.
struct RawLine {
  int baud = 9600;
  int dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;
  std::optional<int> stopBits;            // 1 or 2
  std::optional<bool> ignoreModemStatus;  // CLOCAL
  std::optional<bool> hardwareFlow;       // CRTSCTS
  // Also clears IXOFF and IXANY (raw mode alone clears only IXON).
  bool noSoftwareFlow = false;
  // VTIME: tenths of a second a read waits between bytes once one came.
  int interByteTenths = 0;
};

// Makes `settings` raw (no echo, no line editing, no character
// translation), with the receiver on, reads that wait for at least one
// byte, and what `line` asks for. The speed is set when termios has a
// constant for it; the others go through SetOtherRate once the settings are
// applied. Answers false, leaving `settings` alone, for a line that cannot
// be: a speed not above 0, a data-bit count outside 5 to 8, stop bits other
// than 1 or 2.
bool MakeRawSettings(const RawLine& line, termios& settings);

}  // namespace rt
