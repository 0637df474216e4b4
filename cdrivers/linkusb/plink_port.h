// What the PowerLinc routines need of the interface: writing one 8-byte
// report and pausing between reports. The driver gives the USB device;
// tests give a scripted stand-in.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

using PlinkReport = std::array<std::uint8_t, 8>;

class iPlinkPort {
 public:
  virtual ~iPlinkPort() = default;
  // 0, or 4 when the report could not be written.
  virtual int WritePowerLinc(const PlinkReport& report) = 0;
  virtual void Pause(std::chrono::milliseconds length) = 0;
};
