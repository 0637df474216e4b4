// What the CM19's send routines need of the transceiver: writing a frame
// and waiting for its acknowledgement. The driver gives the USB device;
// tests give a scripted stand-in.
#pragma once

#include <cstdint>
#include <span>

class iCM19Port {
 public:
  virtual ~iCM19Port() = default;
  // 0, or 4 when the frame could not be written.
  virtual int WriteCM19(std::span<const std::uint8_t> bytes) = 0;
  // Waits at most `seconds` for the acknowledgement (0xFF). Every outcome
  // is logged; the send goes on whatever it is.
  virtual void WaitForAck(int seconds) = 0;
};
