// What the CM15's send routines need of the interface: writing a report,
// waiting for its acknowledgement, and pausing between attempts. The
// driver gives the USB device; tests give a scripted stand-in.
#pragma once

#include <cstdint>
#include <span>

// Results of WaitForAck.
inline constexpr int kAckReceived = 0;
inline constexpr int kAckTimeout = 6;
inline constexpr int kAckBusy = -126;
inline constexpr int kAckWaitFailed = -1;

class iCM15Port {
 public:
  virtual ~iCM15Port() = default;
  // 0, or 4 when the report could not be written.
  virtual int WriteCM15(std::span<const std::uint8_t> bytes) = 0;
  // Waits at most `seconds` for the acknowledgement: kAckReceived,
  // kAckTimeout, kAckBusy (another report came first) or kAckWaitFailed.
  virtual int WaitForAck(int seconds) = 0;
  virtual void Pause(int seconds) = 0;
};
