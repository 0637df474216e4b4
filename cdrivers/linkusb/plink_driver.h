// The PowerLinc USB driver (linkusb, linkusb1): X10 addresses, commands and
// extended codes from the host to a PowerLinc USB powerline interface, and
// the X10 traffic and power-line status it reports back to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/usb_report_driver.h"
#include "cdrivers/linkusb/plink_profile.h"
#include "cdrivers/linkusb/plink_receive.h"
#include "cdrivers/linkusb/plink_usb_port.h"

class cPlinkDriver : public cUsbReportDriver {
 public:
  // `pause` defaults to sleeping; tests give their own.
  explicit cPlinkDriver(const PlinkBuild& build, cPlinkUsbPort::Pauser pause = {});

  const PlinkBuild& Build() const { return build_; }

  void Initialise() override;
  // The loop pauses a second in every turn that finds nothing from the
  // interface waiting; a departure cuts the pause short.
  void BeforeWait() override;
  // Only whole 8-byte reports reach DeviceInput; others are dropped with a
  // line.
  ssize_t ReadDevice(int fd, std::uint8_t* buffer, std::size_t size) override;
  void Idle() override;

  const cPlinkReceiver& Receiver() const { return receiver_; }

 private:
  // Asks for the interface's status; the handshake goes on with the
  // reports that follow. Ends the program when the request is not taken.
  void StartDevice() override;
  void ServeReport(const std::uint8_t* report, std::size_t count) override;
  int SendCommand(HostPacket& packet) override;
  void ClearDevice() override;
  void SendRawData(const HostPacket& packet) override;
  // The interface left: the driver ends.
  void DeviceLeft() override;

  const PlinkBuild& build_;
  cPlinkUsbPort port_;
  cPlinkReceiver receiver_;
};
