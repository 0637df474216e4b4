// The USB row of the benchmark: powerusb against a CM15 on the emulated USB
// bus (umockdev), a host command to its OUT report at the device and an IN
// report to its host packet, beside bare libusb writes and reads against
// the same emulation (bare_libusb.h), taking turns; then powerusb left idle
// with its host and device connected.
//
// umockdev needs its preload library in every process on the emulated bus,
// the one that emulates the device included. The other rows must not run
// under it, so the USB part runs in a child of the benchmark, started again
// under the preload, which hands back its figures over a pipe and keeps the
// idle driver running until the benchmark lets it go.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "bench/latency.h"

namespace bench {

inline constexpr const char* kUsbPartOption = "--usb-part";

struct UsbLatency {
  Samples commandDriver;    // host command -> the OUT report at the device
  Samples commandBaseline;  // bare libusb write -> the OUT report
  Samples reportDriver;     // IN report -> host packet
  Samples reportBaseline;   // IN report -> bare libusb read
  std::string failure;      // empty: measured
};

class UsbBenchPart {
 public:
  // Starts the child and waits until its latency figures are in.
  UsbBenchPart(int rounds, int warmUp);
  // Lets the child go: it quits the driver and ends.
  ~UsbBenchPart();
  UsbBenchPart(const UsbBenchPart&) = delete;
  UsbBenchPart& operator=(const UsbBenchPart&) = delete;

  const UsbLatency& Latency() const { return latency_; }
  // powerusb, idle with its host and device connected; -1 when it is not.
  pid_t IdleDriver() const { return idleDriver_; }

 private:
  pid_t child_ = -1;
  int control_ = -1;  // the child ends when this closes
  UsbLatency latency_;
  pid_t idleDriver_ = -1;
};

// The child's main, for pnx-bench started with kUsbPartOption.
int RunUsbBenchPart(int argc, char** argv);

}  // namespace bench
