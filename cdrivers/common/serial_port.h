// Opening and closing the serial port of a line driver: exclusive, raw,
// blocking access with the driver's line settings, the DTR line set at open
// and the terminal settings put back as they were found on close. The steps
// and their log lines are the C drivers' own; names, rates and settings come
// from the system's one terminal layer (runtime/serial_line.h).
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "runtime/serial_line.h"
#include "runtime/unique_fd.h"

using rt::Parity;

// What DTR does right after the settings are applied: one pulse (raised,
// then dropped), or left on or off.
enum class DtrAtOpen { kPulse, kOn, kOff };

struct SerialSettings {
  unsigned baud = 9600;
  int dataBits = 8;
  Parity parity = Parity::None;
  // Unset: the stop bits stay as the port had them.
  std::optional<bool> twoStopBits;
  // CLOCAL: the modem status lines are ignored.
  bool ignoreModemStatus = false;
  // Hardware flow control is switched on only when both directions are
  // asked for (the line discipline has no one-way form).
  bool rtsInputFlow = false;
  bool ctsOutputFlow = false;
  DtrAtOpen dtr = DtrAtOpen::kPulse;
  const char* openFailureText = "Error opening serial port";
  const char* dtrFailureText = "Error asserting DTR";
};

// The terminal settings found at open, written back by CloseSerialPort.
extern termios gOriginalTTYAttrs;

// Where a port named on the command line lives (rt::SerialDevicePath).
using rt::SerialDevicePath;

// The line word written after the settings: RTS, CTS and DSR, and DTR
// unless the driver keeps it off.
int HandshakeLineWord(DtrAtOpen dtr);

// Opens the port named `name` (see SerialDevicePath). Only a terminal device
// is opened; every failure of the open itself or of the settings is logged
// at level 4 and gives an invalid descriptor. Failing modem-control calls
// (adapters and pseudo-terminals without modem lines) are logged and the
// port is used all the same.
rt::UniqueFd OpenSerialPort(const std::string& name, const SerialSettings& settings);

// Waits for pending output, restores gOriginalTTYAttrs and closes the port.
// Failures of the first two steps are logged; the descriptor is always
// closed. Also used on a TCP device, where both steps fail and are logged.
void CloseSerialPort(rt::UniqueFd& port);

// The settings written to the port: `found` made raw (a read returns once
// a byte has come, waiting at most a second between bytes), with the speed
// (when it has a constant), character size, parity, stop bits and flow
// control of `wanted`.
termios LineSettingsFor(const termios& found, const SerialSettings& wanted);

// Speed constant of the terminal interface for `baud`, or nothing when the
// speed has none and must be set as a number.
std::optional<speed_t> StandardSpeed(unsigned baud);
