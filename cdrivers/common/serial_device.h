// A device on a serial port, opened and closed with the C drivers' port
// routines (serial_port.h).
#pragma once

#include <string>

#include "cdrivers/common/device_backend.h"
#include "cdrivers/common/serial_port.h"

class SerialDevice : public DescriptorDevice {
 public:
  SerialDevice(std::string name, const SerialSettings& settings) : name_(std::move(name)), settings_(settings) {}

  // OpenSerialPort: its own lines are logged on failure (kPort).
  DeviceOpenError Open() override;
  // CloseSerialPort: waits for the output, puts the settings back, closes.
  // Output a stalled device never took is dropped first.
  void Close() override;
  void DropHeldOutput() override;

 private:
  std::string name_;
  SerialSettings settings_;
};
