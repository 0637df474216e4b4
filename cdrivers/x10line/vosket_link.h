// The Vosket's handshake for one command: the start byte, the interface's
// acknowledgement, the five command bytes and the echo the interface sends
// once the command has gone out on the powerline. Every wait is bounded, so
// a silent or closed interface never holds the driver.
#pragma once

#include <chrono>

#include "cdrivers/common/device_backend.h"
#include "cdrivers/common/host_packet.h"

struct VosketTiming {
  // For the acknowledgement of the start byte.
  std::chrono::milliseconds ack{5000};
  // For each read of the echo.
  std::chrono::milliseconds response{10000};
  // Between the commands of a long dim and after the last echo, so the
  // powerline is free again before the next command.
  std::chrono::milliseconds pause{1000};
};

// Waits for the acknowledgement of a start byte: 0 when it came, 7 when the
// interface sent something else, 6 when it sent nothing in time or closed
// the link.
int WaitForAck(DeviceBackend& device, const VosketTiming& timing);

// Reads and drops `count` echo bytes: 0 once they are in, 6 when they stop
// coming or the interface closes the link.
int WaitResponse(DeviceBackend& device, int count, const VosketTiming& timing);

// Carries one host packet to the interface and answers the result for byte
// 7 of its echo to the host (0 done; 3 or 4 refused; 6 no answer; 0xFF the
// write failed). In monitor mode nothing is sent and the result is 0.
int Vosketsend(DeviceBackend& device, const HostPacket& packet, const VosketTiming& timing);

// The start byte alone, to see that the interface is still there; a missing
// acknowledgement is only logged.
void PingController(DeviceBackend& device, const VosketTiming& timing);
