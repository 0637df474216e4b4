// A USB interface as the device of a C driver: the loop waits on the read
// end of the report pipe, writes go to the interface's OUT endpoint, and
// every way of ending closes the USB layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include <sys/types.h>

#include "cdrivers/common/device_backend.h"
#include "cdrivers/common/usb_device.h"
#include "cdrivers/common/usb_report_link.h"
#include "cdrivers/common/usb_report_pipe.h"

class UsbPipeDevice : public DeviceBackend, public iUsbReportLink {
 public:
  explicit UsbPipeDevice(const UsbDeviceTable& table);

  // Makes the report pipe; false (after the table's pipeFailureText) when
  // the system refuses. Open makes it too when this was not called.
  bool CreatePipe();
  // Opens the USB interface; kPort after the table's openFailureText when
  // it is not there or cannot be opened.
  DeviceOpenError Open() override;
  int Descriptor() const override { return pipe_.ReadDescriptor(); }
  bool Write(const std::uint8_t* bytes, std::size_t count) override;
  // Closes the USB layer. A close that fails logs the table's
  // closeFailureText: at level 4 while the device was open, in debug mode
  // when it had already gone (nothing was left to close).
  void Close() override;

  // The layer's own results (0, or kUsbWriteFailed), for drivers that log
  // them.
  int WriteReport(std::span<const std::uint8_t> bytes) override { return usb_.Write(bytes); }
  // ReadWithin up to `deadline`, watching the host meanwhile (host_watch.h).
  UsbMessage ReadUntil(std::span<std::uint8_t> buffer, Clock::time_point deadline) override;
  std::uint64_t ArrivedSoFar() override { return pipe_.Arrived(); }
  // Waits `length`, watching the host, or less when a departure or read
  // failure is queued (it is left there for the loop to take).
  void PauseUntilEvent(std::chrono::milliseconds length);
  // One report as a driver's ReadDevice gives it to the loop: its length,
  // 0 at the end of the stream, -1 on a failure; an unplug or a failed
  // read goes to `onEvent` and reads as nothing, and so do reports lost to
  // a full queue, after a level-4 line with their count.
  ssize_t ReadReport(std::span<std::uint8_t> buffer, const std::function<void(const UsbMessage&)>& onEvent);
  // Waits at most `timeoutMs` for a report, a departure or a failed read
  // (an acknowledgement wait); reports lost on the way are told as above.
  UsbMessage ReadWithin(std::span<std::uint8_t> buffer, int timeoutMs);
  // For a driver that ends: drops the reports still queued, with a level-4
  // line giving their count.
  void DropQueuedReports();
  UsbDevice& Usb() { return usb_; }
  UsbReportPipe& Pipe() { return pipe_; }
  const UsbDeviceTable& Table() const { return table_; }

 private:
  const UsbDeviceTable& table_;
  UsbReportPipe pipe_;
  UsbDevice usb_;
};
