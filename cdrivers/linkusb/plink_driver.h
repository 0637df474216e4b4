// The PowerLinc USB driver (linkusb, linkusb1): X10 addresses, commands and
// extended codes from the host to a PowerLinc USB powerline interface, and
// the X10 traffic and power-line status it reports back to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/skeleton.h"
#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/linkusb/plink_profile.h"
#include "cdrivers/linkusb/plink_receive.h"
#include "cdrivers/linkusb/plink_usb_port.h"

class cPlinkDriver : public iCDriver {
 public:
  // `pause` defaults to sleeping; tests give their own.
  explicit cPlinkDriver(const PlinkBuild& build, cPlinkUsbPort::Pauser pause = {});

  const PlinkBuild& Build() const { return build_; }

  void Initialise() override;
  // Installs and opens the PowerLinc as the running device and asks for its
  // status; the handshake goes on with the reports that follow. Ends the
  // program when the interface is not there or does not take the request.
  void Start(int argc, char** argv) override;
  // The loop pauses a second in every turn that finds nothing from the
  // interface waiting; a departure cuts the pause short.
  void BeforeWait() override;
  ssize_t ReadDevice(int fd, std::uint8_t* buffer, std::size_t size) override;
  void Idle() override;
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) override;
  HostAnswer Send(HostPacket& packet) override;
  bool HandleCCM(HostPacket& packet) override;

  const cPlinkReceiver& Receiver() const { return receiver_; }

 private:
  void UsbEvent(const UsbMessage& message);

  const PlinkBuild& build_;
  // The running device once Start installed it.
  UsbPipeDevice* device_ = nullptr;
  cPlinkUsbPort port_;
  cPlinkReceiver receiver_;
};
