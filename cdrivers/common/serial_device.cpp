#include "cdrivers/common/serial_device.h"

#include <termios.h>

DeviceOpenError SerialDevice::Open() {
  fd_ = OpenSerialPort(name_, settings_);
  return fd_.valid() ? DeviceOpenError::kNone : DeviceOpenError::kPort;
}

void SerialDevice::Close() {
  DropHeldOutput();
  CloseSerialPort(fd_);
}

void SerialDevice::DropHeldOutput() {
  // Output a stalled device never took would hold the close's drain for
  // ever (a port whose flow control stays off): it is dropped instead.
  if (fd_.valid() && WriteStalled()) tcflush(fd_.get(), TCOFLUSH);
}
