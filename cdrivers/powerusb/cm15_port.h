// What the CM15's send routines need of the interface: writing a report,
// waiting for its acknowledgement (acknowledgements are paired with the
// writes they answer, see cUsbReportPort), and pausing between attempts. The
// driver gives the USB device; tests give a scripted stand-in.
#pragma once

#include <cstdint>
#include <span>

// Results of WaitForAck.
inline constexpr int kAckReceived = 0;
inline constexpr int kAckTimeout = 6;
inline constexpr int kAckWaitFailed = -1;

class iCM15Port {
 public:
  virtual ~iCM15Port() = default;
  // 0, or 4 when the report could not be written.
  virtual int WriteCM15(std::span<const std::uint8_t> bytes) = 0;
  // The writes awaited from now on are attempts at one thing.
  virtual void BeginExchange() = 0;
  // The last write is an attempt of the current exchange: waits at most
  // `seconds` for the exchange's acknowledgement: kAckReceived, kAckTimeout
  // or kAckWaitFailed. Other reports meanwhile do not end the wait.
  virtual int WaitForAck(int seconds) = 0;
  // Waits until the last awaited write has its acknowledgement or has been
  // given up for good: true once the current exchange is acknowledged, also
  // by an acknowledgement that came after its wait ended.
  virtual bool SettleAwaitedWrite() = 0;
  virtual void Pause(int seconds) = 0;
};
