// The CM19 driver (radiousb): X10 radio and camera-mount commands from the
// host to a CM19 USB radio transceiver, and the radio frames it receives
// back to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/usb_report_driver.h"
#include "cdrivers/radiousb/cm19_receive.h"
#include "cdrivers/radiousb/cm19_usb_port.h"

// Frames go to the USB report port, whose wait logs every outcome (the
// send goes on whatever it is).
class cCM19Driver : public cUsbReportDriver {
 public:
  // Silent periods pinged before the transceiver is reported as mute.
  static constexpr short kPingCountStart = 4;

  // `now` defaults to real time; tests give their own.
  explicit cCM19Driver(cRepeatWindow::Now now = cRepeatWindow::Clock::now);

  void Initialise() override;
  // A ping while pings are left; then the transceiver is reported as mute.
  void Idle() override;

  const cCM19Receiver& Receiver() const { return receiver_; }

 private:
  // Sends the two initialisation frames.
  void StartDevice() override;
  void ServeReport(const std::uint8_t* report, std::size_t count) override;
  // Radio or camera-mount (header "N") command.
  int SendCommand(HostPacket& packet) override;
  void ClearDevice() override;
  void SendRawData(const HostPacket& packet) override;

  cCM19Receiver receiver_;
  cCM19UsbPort port_{Port()};
};
