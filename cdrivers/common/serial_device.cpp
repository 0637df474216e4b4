#include "cdrivers/common/serial_device.h"

DeviceOpenError SerialDevice::Open() {
  fd_ = OpenSerialPort(name_, settings_);
  return fd_.valid() ? DeviceOpenError::kNone : DeviceOpenError::kPort;
}

void SerialDevice::Close() { CloseSerialPort(fd_); }
