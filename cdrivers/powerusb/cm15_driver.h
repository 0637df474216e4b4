// The CM15 driver (powerusb): X10 powerline and radio commands from the
// host to a CM15 USB interface, and the powerline and radio traffic it
// receives back to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/usb_report_driver.h"
#include "cdrivers/powerusb/cm15_receive.h"
#include "cdrivers/powerusb/cm15_usb_port.h"

class cCM15Driver : public cUsbReportDriver {
 public:
  // Silent periods before the first restart of the USB device, and after it.
  static constexpr short kPingCountStart = 5;
  static constexpr short kPingCountAfterRestart = 4;

  // `pause` and `now` default to real time; tests give their own.
  explicit cCM15Driver(cUsbReportPort::Pauser pause = {}, cRepeatWindow::Now now = cRepeatWindow::Clock::now);

  void Initialise() override;
  // A status request while pings are left; then the USB port is restarted.
  void Idle() override;

  const cCM15Receiver& Receiver() const { return receiver_; }

 private:
  // Lets the interface settle, then asks for its status.
  void StartDevice() override;
  // The input side is gone for good: the driver ends.
  void ReadFailed(const UsbMessage& message) override;
  void ServeReport(const std::uint8_t* report, std::size_t count) override;
  // Powerline, radio (flag 0x08) or camera-mount (header "N") command.
  int SendCommand(HostPacket& packet) override;
  // Clears the interface's memory by its firmware.
  void ClearDevice() override;
  void SendRawData(const HostPacket& packet) override;

  cCM15UsbPort port_;
  cCM15Receiver receiver_;
};
