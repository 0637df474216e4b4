// What the USB report port needs of its interface: writing a report, taking
// the next message of the report pipe by a deadline, how many messages had
// arrived by a moment, and the time those deadlines are read on. The driver's UsbPipeDevice is one, and watches the
// host while it waits, so every wait of the port obeys a quit or the
// host's loss; tests give one that runs on a clock of their own, so waits
// of seconds take no time.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "cdrivers/common/usb_report_pipe.h"

class iUsbReportLink {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~iUsbReportLink() = default;
  // 0, or kUsbWriteFailed.
  virtual int WriteReport(std::span<const std::uint8_t> bytes) = 0;
  // Takes one message, waiting until `deadline` at most: kTimeout when
  // none came by then. Reports lost on the way are told with their count
  // and are not a message.
  virtual UsbMessage ReadUntil(std::span<std::uint8_t> buffer, Clock::time_point deadline) = 0;
  // How many messages have arrived so far, taken or not: a message taken
  // later whose arrival is at most this was already there.
  virtual std::uint64_t ArrivedSoFar() = 0;
  virtual Clock::time_point Now() const { return Clock::now(); }
};
