// The frame the USB report drivers are built on: the interface is found and
// opened through the USB layer at start, its reports come from the report
// pipe (served as they come, also during an acknowledgement wait), an
// acknowledgement goes to the write awaiting it, and a departure lets the
// handle go (the driver takes the interface back when it is plugged in
// again). A driver adds its profile, its frames and the hooks below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cdrivers/common/skeleton.h"
#include "cdrivers/common/usb_pipe_device.h"
#include "cdrivers/common/usb_report_port.h"

// What sets one USB report driver apart, besides its hooks.
struct UsbDriverSettings {
  const UsbDeviceTable& usb;
  // Written in debug mode just before the interface is opened.
  const char* openingText = "";
  UsbAckRules ack;
};

class cUsbReportDriver : public iCDriver {
 public:
  // `pause` defaults to real time; tests give their own.
  explicit cUsbReportDriver(const UsbDriverSettings& settings, cUsbReportPort::Pauser pause = {});

  // Installs and opens the interface as the running device (ending the
  // program when it is not there), starts it (StartDevice) and logs
  // "Ready !".
  void Start(int argc, char** argv) final;
  ssize_t ReadDevice(int fd, std::uint8_t* buffer, std::size_t size) override;
  // An acknowledgement goes to the write awaiting it (or is dropped); any
  // other report is served.
  void DeviceInput(const std::uint8_t* bytes, std::size_t count) final;
  // SendCommand's status echoed.
  HostAnswer Send(HostPacket& packet) final;
  // "R" (ClearDevice) and "X" (SendRawData); other letters are the
  // skeleton's.
  bool HandleCCM(HostPacket& packet) final;

 protected:
  // The opened interface is brought to reporting.
  virtual void StartDevice() = 0;
  // One report of the interface.
  virtual void ServeReport(const std::uint8_t* report, std::size_t count) = 0;
  // A host packet for a unit: answers the status echoed to the host.
  virtual int SendCommand(HostPacket& packet) = 0;
  virtual void ClearDevice() = 0;
  // The packet's hexadecimal characters written as bytes.
  virtual void SendRawData(const HostPacket& packet) = 0;
  // The interface left: the handle is let go with a line, and the driver
  // runs on.
  virtual void DeviceLeft();
  // A read failed for another reason: the USB layer's text in debug mode.
  virtual void ReadFailed(const UsbMessage& message);

  // One read of the report pipe as ReadDevice answers it, departures and
  // failures handed to the hooks above.
  ssize_t ReadReport(std::span<std::uint8_t> buffer);
  cUsbReportPort& Port() { return port_; }
  // For a driver that ends: every report still queued is served, in order,
  // news of departures and failures passed over.
  void ServeQueuedReports();
  // The running device once Start installed it.
  UsbPipeDevice* Device() const { return device_; }
  const UsbDeviceTable& Usb() const { return settings_.usb; }

 private:
  void UsbEvent(const UsbMessage& message);
  // A report met during a wait or a pause, dumped and served.
  void ServeMetReport(std::span<const std::uint8_t> report);

  const UsbDriverSettings settings_;
  cUsbReportPort port_;
  UsbPipeDevice* device_ = nullptr;
};
