// The CM15 driver (powerusb): X10 powerline and radio commands from the
// host to a CM15 USB interface, and the powerline and radio traffic it
// receives back to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cdrivers/common/skeleton.h"
#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/powerusb/cm15_receive.h"
#include "cdrivers/powerusb/cm15_usb_port.h"

class cCM15Driver : public iCDriver {
 public:
  // Silent periods before the first restart of the USB device, and after it.
  static constexpr short kPingCountStart = 5;
  static constexpr short kPingCountAfterRestart = 4;

  // `pause` and `now` default to real time; tests give their own.
  explicit cCM15Driver(cCM15UsbPort::Pauser pause = {}, cRepeatWindow::Now now = cRepeatWindow::Clock::now);

  void Initialise() override;
  // Installs and opens the CM15 as the running device (ending the program
  // when it is not there), lets it settle and asks for its status.
  void Start(int argc, char** argv) override;
  ssize_t ReadDevice(int fd, std::uint8_t* buffer, std::size_t size) override;
  void Idle() override;
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  HostAnswer Send(HostPacket& packet) override;
  bool HandleCCM(HostPacket& packet) override;

  const cCM15Receiver& Receiver() const { return receiver_; }

 private:
  void UsbEvent(const UsbMessage& message);
  void ServeHeldReports();

  // The running device once Start installed it.
  UsbPipeDevice* device_ = nullptr;
  cCM15UsbPort port_;
  cCM15Receiver receiver_;
};
