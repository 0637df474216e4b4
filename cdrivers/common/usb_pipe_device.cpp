#include "cdrivers/common/usb_pipe_device.h"

#include "cdrivers/common/logging.h"
#include "cdrivers/common/skeleton.h"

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

ssize_t UsbPipeDevice::ReadReport(std::span<std::uint8_t> buffer,
                                  const std::function<void(const UsbMessage&)>& onEvent) {
  const UsbMessage message = pipe_.Read(buffer);
  switch (message.kind) {
    case UsbMessageKind::kReport:
      return static_cast<ssize_t>(message.count);
    case UsbMessageKind::kEnd:
      return 0;
    case UsbMessageKind::kUnplugged:
    case UsbMessageKind::kReadFailed:
      onEvent(message);
      return kNothingRead;
    default:
      return -1;
  }
}
