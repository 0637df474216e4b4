// The USB device layer: finds one USB interface by vendor and product,
// opens it, claims its interface (taking it from a kernel driver that holds
// it), runs the USB task that copies every interrupt IN report into the
// report pipe, writes reports to the interrupt OUT endpoint, notices when
// the device leaves, and closes everything again.
//
// Threads: the caller's (open, write, release, close) and one USB task that
// handles libusb's events: hotplug arrivals and departures and the IN
// transfer's completions, for as long as the watch is armed (Open to
// Close). The task only posts to the report pipe and logs open failures of
// a late arrival; whatever the driver does about a departure or a failed
// read, it does on its own thread. The caller's thread handles libusb's
// events too while it waits for a reader to stop (Release, Close).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "cdrivers/common/usb_report_pipe.h"

// What tells one USB interface apart from the others.
struct UsbDeviceTable {
  // Names the device in the layer's texts, e.g. "CM15".
  const char* deviceWord = "";
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  int interfaceNumber = 0;
  // Bytes asked for by one IN transfer (one report).
  std::size_t reportSize = 8;
  // A report shorter than reportSize is dropped instead of forwarded.
  bool onlyFullReports = false;
  // A failed read (other than the device leaving) is not reported to the
  // main loop but made again: at once after the first failure, then after
  // pauses growing from 10 ms to 1 s while the reads go on failing, so that
  // a device failing every read does not keep the USB task spinning. A
  // successful read ends the pauses.
  bool readAgainAfterFailure = false;
  // How long one IN transfer waits; running out is not a failure, the
  // transfer is made again.
  std::chrono::milliseconds readTimeout{1000};
  // How long a write may take before it counts as not answered.
  std::chrono::milliseconds writeTimeout{1000};
  // When not 0, every write sends exactly this many bytes (padded with 0).
  std::size_t writeSize = 0;
  // Failed writes are explained with LogDebug.
  bool logWriteFailures = true;
  // Logged (level 4) when no device is found at open.
  const char* notFoundText = "";
  // Logged (level 4) when the device is found but cannot be opened or its
  // interface claimed.
  const char* interfaceOpenFailureText = "";
  // Written to the system log after a release (nothing when null).
  const char* releasedSystemLogText = nullptr;

  // Lines of the device backend (usb_pipe_device.h), level 4: the pipe
  // cannot be made, the device cannot be opened, the close found nothing to
  // close.
  const char* pipeFailureText = "";
  const char* openFailureText = "";
  const char* closeFailureText = "Error closing the USB port";
};

// Results of Open.
inline constexpr int kUsbOpened = 0;
inline constexpr int kUsbNotFound = 5;
inline constexpr int kUsbSetupFailed = 6;
// Result of a failed Write.
inline constexpr int kUsbWriteFailed = 4;

class UsbDevice {
 public:
  UsbDevice(const UsbDeviceTable& table, UsbReportPipe& pipe);
  ~UsbDevice();
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  // Starts watching for the device (an attached device and a later arrival
  // take the same path) and opens it when it is there. kUsbOpened, or
  // kUsbNotFound after logging the table's notFoundText, or kUsbSetupFailed
  // when libusb cannot be started. The watch stays armed until Close.
  int Open();
  // Writes one report to the OUT endpoint: 0, or kUsbWriteFailed when no
  // device is open or the write fails.
  int Write(std::span<const std::uint8_t> bytes);
  // Lets go of a device that left: the reader is stopped before the handle
  // is released. Harmless when there is none.
  void Release();
  // Stops the watch, the reader and the device: 0, or 1 at the first step
  // that finds nothing to stop ("Closing USB: error(N)" in the system log).
  int Close();
  // A device is open and has not left.
  bool IsOpen() const;

  struct State;

 private:
  // Stops the watch, the reader and the USB task and closes the device:
  // 0, or the step of the close that found nothing or failed (2 no device,
  // 3 release refused, 5 reader would not stop).
  int TearDown();

  const UsbDeviceTable& table_;
  UsbReportPipe& pipe_;
  std::unique_ptr<State> state_;
  // Set by the first Open and never cleared, like the watch it stands for.
  bool watchStarted_ = false;
};

// The main loop's text for a failed read, e.g. "CM15 - (Reader) Device not
// responding".
std::string UsbReaderFailureText(const UsbDeviceTable& table, int error);
