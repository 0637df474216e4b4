// The CM19 driver (radiousb): X10 radio and camera-mount commands from the
// host to a CM19 USB radio transceiver, and the radio frames it receives
// back to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/skeleton.h"
#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/radiousb/cm19_receive.h"
#include "cdrivers/radiousb/cm19_usb_port.h"

class cCM19Driver : public iCDriver {
 public:
  // Silent periods pinged before the transceiver is reported as mute.
  static constexpr short kPingCountStart = 4;

  // `now` defaults to real time; tests give their own.
  explicit cCM19Driver(cRepeatWindow::Now now = cRepeatWindow::Clock::now);

  void Initialise() override;
  // Installs and opens the CM19 as the running device (ending the program
  // when it is not there) and sends its two initialisation frames.
  void Start(int argc, char** argv) override;
  ssize_t ReadDevice(int fd, std::uint8_t* buffer, std::size_t size) override;
  void Idle() override;
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  HostAnswer Send(HostPacket& packet) override;
  bool HandleCCM(HostPacket& packet) override;

  const cCM19Receiver& Receiver() const { return receiver_; }

 private:
  void UsbEvent(const UsbMessage& message);
  void ServeHeldReports();

  // The running device once Start installed it.
  UsbPipeDevice* device_ = nullptr;
  cCM19UsbPort port_;
  cCM19Receiver receiver_;
};
