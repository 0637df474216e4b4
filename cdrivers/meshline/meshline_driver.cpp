#include "cdrivers/meshline/meshline_driver.h"

#include "cdrivers/common/exit.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/meshline/host_commands.h"
#include "cdrivers/meshline/meshline_profile.h"

cMeshlineDriver::cMeshlineDriver() {
  // A controller that goes away in the middle of a wait ends the driver
  // just as it does between waits.
  mesh_.Link().SetDeviceLostHandler([this] {
    DeviceLost();
    EndDriver(ActiveProfile().deviceEnded);
  });
}

void cMeshlineDriver::Initialise() { mesh_.Initialise(); }

void cMeshlineDriver::Start(int argc, char** argv) {
  OpenDeviceOrEnd(SerialOrTcpDevice(argc, argv, kMeshlineTcpArguments, MeshlineSerialSettings(),
                                    TcpDeviceClose::kLikeSerialPort),
                  kMeshlineOpenFailures);
  mesh_.Link().SetWriter(
      [](std::span<const std::uint8_t> bytes) { return RunningDevice().Write(bytes.data(), bytes.size()); });
  mesh_.StartController(RunningDevice().Descriptor());
  LogMessage("Ready !", kLogInfo);
}

void cMeshlineDriver::BeforeWait() {
  // Bytes a host command's wait read past its response, and requests made
  // while it waited.
  mesh_.HandleWaitingFrames();
  mesh_.CheckHeldTimeout();
}

bool cMeshlineDriver::WaitsOnHost() { return mesh_.WaitsOnHost(); }

void cMeshlineDriver::Idle() { mesh_.IdleTurn(); }

void cMeshlineDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  mesh_.DeviceInput({bytes, count});
}

void cMeshlineDriver::DeviceLost() {
  // The host still waits for the command being sent, or for the one held:
  // it hears that the controller went away before the driver ends.
  if (sending_ != nullptr) {
    EchoHostPacket(*sending_, zw::kAckClosed);
    sending_ = nullptr;
    return;
  }
  mesh_.AnswerHeldOnControllerLost();
}

HostAnswer cMeshlineDriver::Send(HostPacket& packet) {
  mesh_.BeforeHostRead();
  sending_ = &packet;
  const int result = mesh_.SendCommand(packet);
  sending_ = nullptr;
  if (result == zw::kHeld) return HostAnswer::Later();
  return HostAnswer::Echo(result);
}

bool cMeshlineDriver::HandleCCM(HostPacket& packet) {
  mesh_.BeforeHostRead();
  return mesh_.HandleCCM(packet);
}
