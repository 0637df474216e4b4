// A USB report interface as its driver's send routines see it: reports go
// to the OUT endpoint, an acknowledgement is awaited on the report pipe,
// and pauses still act on a departure when it comes. Reports that arrive
// while an acknowledgement is awaited are held for the receive side
// instead of being lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "cdrivers/common/usb_pipe_device.h"

// How a wait for an acknowledgement ended.
enum class UsbAck {
  kReceived,     // the interface acknowledged
  kOtherReport,  // another report came first; it is held
  kTimeout,      // nothing came in time
  kNoPipe,       // there is no pipe to wait on
  kEnded,        // the pipe ended: no acknowledgement can come any more
  kNoDevice,     // no device is attached yet
};

// One line in the driver's own words: an error line, or one written only
// in debug mode.
struct UsbPortLine {
  const char* text = "";
  bool onlyInDebug = false;
};

// An interface's acknowledgement and the driver's line for each way a
// wait ends without it.
struct UsbAckRules {
  // First byte of the acknowledgement report.
  std::uint8_t ackByte = 0;
  UsbPortLine otherReport;
  UsbPortLine timeout;
  UsbPortLine noPipe;
  UsbPortLine ended;
};

class cUsbReportPort {
 public:
  using EventHandler = std::function<void(const UsbMessage&)>;
  using Pauser = std::function<void(int seconds)>;

  // Reports held at most; more are dropped with a line.
  static constexpr std::size_t kMostHeldReports = 64;

  // `onEvent` gets a departure or read failure that arrives during a wait
  // or a pause; `pause` defaults to waiting for such news the whole time.
  cUsbReportPort(const UsbAckRules& rules, EventHandler onEvent, Pauser pause = {});

  // The device written to and waited on; until then writes fail and waits
  // end at once.
  void Attach(UsbPipeDevice* device) { device_ = device; }
  UsbPipeDevice* Device() const { return device_; }

  // 0, or kUsbWriteFailed.
  int Write(std::span<const std::uint8_t> bytes);
  // Waits at most `seconds` for the acknowledgement; every way it ends
  // but kReceived and kNoDevice writes the rules' line.
  UsbAck WaitForAck(int seconds);
  void Pause(int seconds);

  bool HasHeldReports() const { return !held_.empty(); }
  std::vector<std::uint8_t> TakeHeldReport();

 private:
  void Hold(std::span<const std::uint8_t> report);

  const UsbAckRules rules_;
  EventHandler onEvent_;
  Pauser pause_;
  UsbPipeDevice* device_ = nullptr;
  std::deque<std::vector<std::uint8_t>> held_;
};
