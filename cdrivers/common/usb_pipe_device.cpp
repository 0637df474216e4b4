#include "cdrivers/common/usb_pipe_device.h"

#include "cdrivers/common/logging.h"

UsbPipeDevice::UsbPipeDevice(const UsbDeviceTable& table) : table_(table), usb_(table, pipe_) {}

bool UsbPipeDevice::CreatePipe() {
  if (pipe_.IsCreated()) return true;
  if (pipe_.Create()) return true;
  LogMessage(table_.pipeFailureText, kLogError);
  return false;
}

DeviceOpenError UsbPipeDevice::Open() {
  if (!CreatePipe()) return DeviceOpenError::kPort;
  if (usb_.Open() == kUsbOpened) return DeviceOpenError::kNone;
  LogMessage(table_.openFailureText, kLogError);
  return DeviceOpenError::kPort;
}

bool UsbPipeDevice::Write(const std::uint8_t* bytes, std::size_t count) {
  return usb_.Write(std::span<const std::uint8_t>(bytes, count)) == 0;
}

void UsbPipeDevice::Close() {
  if (usb_.Close() != 0) LogMessage(table_.closeFailureText, kLogError);
}
