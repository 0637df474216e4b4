// Host commands as the Barix I/O device's ASCII lines: "setio," and
// "getio," with a five-character I/O number, and raw lines from the host.
#pragma once

#include <string>

#include "cdrivers/common/host_packet.h"

struct BarixLine {
  // The line for the device, carriage return included; empty when refused.
  std::string line;
  // Why nothing goes to the device, for the log; null when the line stands.
  const char* refusal = nullptr;
};

// "C": setio with the I/O number from bytes 9 to 13 and the value (byte 14
// AND 0x0F characters from byte 15); "G": getio with the I/O number. Any
// other command, fields the packet does not hold, and a line end or a comma
// inside a field are refused.
BarixLine BuildBarixLine(const HostPacket& packet);

// The characters of a raw-data CCM packet (byte 9 AND 0x3F of them, from
// byte 10, cut to what the packet holds) followed by a carriage return.
std::string RawBarixLine(const HostPacket& packet);
