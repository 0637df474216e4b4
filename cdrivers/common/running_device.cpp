/*
 * Owns the one device backend of the process and ends the program when it cannot be opened. A
 * driver hands its backend to OpenDeviceOrEnd, which installs it and then opens it; later code
 * reaches it through RunningDevice. The slot is never null, since a ClosedDevice fills it at first
 * use and whenever a null pointer is installed.
 */
#include "cdrivers/common/running_device.h"

#include <cstdio>
#include <cstring>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/serial_device.h"

namespace {

class ClosedDevice : public DeviceBackend {
 public:
  DeviceOpenError Open() override { return DeviceOpenError::kPort; }
  int Descriptor() const override { return -1; }
  bool Write(const std::uint8_t*, std::size_t) override { return false; }
  void Close() override {}
};

std::unique_ptr<DeviceBackend>& Installed() {
  // Built on the first call, so the slot is ready even if another file's static initialiser asks
  // for the device.
  static std::unique_ptr<DeviceBackend> device = std::make_unique<ClosedDevice>();
  return device;
}

const char* ArgumentAt(int argc, char** argv, int index) {
  // Index 0, the program name, is refused like an index past the end; both give nullptr.
  return index > 0 && index < argc ? argv[index] : nullptr;
}

[[noreturn]] void EndWith(const DeviceFailure& failure) {
  if (failure.output == FailureOutput::kHostLog) {
    LogMessage(failure.text, kLogError);
  } else {
    std::printf("%s\n", failure.text);
  }
  EndDriver(failure.status);
}

}  // namespace

DeviceBackend& RunningDevice() { return *Installed(); }

void InstallDevice(std::unique_ptr<DeviceBackend> device) {
  // The assignment destroys the previous backend, so a reference taken earlier from RunningDevice
  // must not be used after this.
  Installed() = device ? std::move(device) : std::make_unique<ClosedDevice>();
}

bool NamesNetworkDevice(const char* firstArgument) {
  return firstArgument != nullptr && std::strcmp(firstArgument, "IP") == 0;
}

std::unique_ptr<DeviceBackend> SerialOrTcpDevice(int argc, char** argv, TcpDeviceArguments tcp,
                                                 const SerialSettings& serial, TcpDeviceClose close) {
  const char* first = ArgumentAt(argc, argv, 1);
  if (NamesNetworkDevice(first)) {
    return std::make_unique<TcpClientDevice>(ArgumentAt(argc, argv, tcp.address), ArgumentAt(argc, argv, tcp.port),
                                             close);
  }
  return std::make_unique<SerialDevice>(first != nullptr ? first : "", serial);
}

void OpenDeviceOrEnd(std::unique_ptr<DeviceBackend> device, const DeviceOpenFailures& failures) {
  InstallDevice(std::move(device));
  switch (RunningDevice().Open()) {
    case DeviceOpenError::kNone: return;
    // EndWith does not return, so the failure cases need no break and cannot run into each other.
    case DeviceOpenError::kPort: EndWith(failures.port);
    case DeviceOpenError::kSocket: EndWith(failures.socket);
    case DeviceOpenError::kResolve: EndWith(failures.resolve);
    case DeviceOpenError::kConnect: EndWith(failures.connect);
  }
}
