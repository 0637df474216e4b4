// The Vosket's handshake for one command: the start byte, the interface's
// acknowledgement, the five command bytes and the echo the interface sends
// once the command has gone out on the powerline. The interface answers a
// start byte it cannot take now with a busy byte; the start byte is sent
// again until it is taken or the wait for it runs out. Reports the
// interface hears meanwhile go to the report reader (vosket_stream.h).
// Every wait is bounded and watches the host (host_watch.h: a quit ends
// the driver at once, other host packets wait their turn), so a silent or
// closed interface never holds the driver.
#pragma once

#include <chrono>

#include "cdrivers/common/device_backend.h"
#include "cdrivers/common/host_packet.h"
#include "cdrivers/x10line/vosket_stream.h"

struct VosketTiming {
  // For the acknowledgement of the start byte, busy answers included.
  std::chrono::milliseconds ack{5000};
  // From a busy answer to the start byte sent again.
  std::chrono::milliseconds busyRetry{1000};
  // For each read of the echo.
  std::chrono::milliseconds response{10000};
  // Between the commands of a long dim and after the last echo, so the
  // powerline is free again before the next command.
  std::chrono::milliseconds pause{1000};
};

// Carries one host packet to the interface and answers the result for byte
// 7 of its echo to the host (0 done; 3 or 4 refused; 6 not acknowledged, no
// echo, or the link closed; 0xFF a write failed). In monitor mode nothing
// is sent and the result is 0.
int Vosketsend(DeviceBackend& device, const HostPacket& packet, const VosketTiming& timing,
               const VosketReportTap& reports);

// The start byte alone, to see that the interface is still there; a missing
// acknowledgement is only logged.
void PingController(DeviceBackend& device, const VosketTiming& timing, const VosketReportTap& reports);
