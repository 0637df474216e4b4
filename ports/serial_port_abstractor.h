// The device port on a serial line. The constructor looks the port up,
// applies the running program's line settings and opens it; a port that
// cannot be found or opened logs why, sets Globals::DoQuit and from then on
// ignores every call.
#pragma once

#include <string>

#include "ports/abstract_port.h"
#include "ports/device_writer.h"
#include "ports/port_profile.h"
#include "runtime/serial_port.h"

class cSerialPortAbstractor : public rt::SerialPort, public iAbstractPort {
 public:
  // How long a close waits for the device to take the rest of a begun
  // line: well inside the two seconds a quit may take.
  static constexpr int kFinishLineMs = 1000;
  // Opens `portName` (a device name under /dev, or an absolute path) with
  // the running program's serial settings.
  explicit cSerialPortAbstractor(const std::string& portName);
  // The same with settings the driver adjusted (the tag reader picks its
  // rate by reader type).
  cSerialPortAbstractor(const std::string& portName, ports::SerialProfile settings);

  // Receiver of data and errors; none until PortSetParent, none after PortClear.
  iAbstractPortReceiver* Parent = nullptr;
  // The name given to the constructor.
  std::string MyPortName;

  void PortSetParent(iAbstractPortReceiver* receiver) override;
  using iAbstractPort::PortSendData;
  // Queued whole or refused whole by the row's write rule
  // (ports/device_writer.h); refused with a level-4 line once the port
  // failed to open, closed or lost its device.
  void PortSendData(const std::string& data, SentAction onSent) override;
  // Lines that waited before the port existed wait as if just sent; where
  // the link ended before it opened, one level-4 line names them.
  void PortSendWaiting(ports::WaitingLines lines) override;
  // Answers whether the port is open; a closed port is never reopened.
  bool PortOpen() override;
  // Closes the port. When the device is not keeping up (lines wait, or it
  // took nothing for the stall time), what the line still holds is dropped
  // first: the close would otherwise wait for a device that takes nothing.
  void PortClose() override;
  void PortClear() override;
  void PortFlush() override;
  void PortPoll() override;
  void PortXmitWait() override;

  // Bytes of queued lines not yet taken by the system.
  size_t WaitingBytes() const { return writer_.WaitingBytes(); }
  bool Stalled() const { return writer_.Stalled(); }

 protected:
  void Event_DataAvailable() override;
  void Event_Error(int code) override;

 private:
  void SetupAndOpen();
  void ReportOpenFailure(const std::string& what);
  // A write found the device gone: the port closes and the receiver hears it.
  void LoseDevice(int code);
  void OnWriteBroken(int code);

  ports::SerialProfile settings_;
  ports::DeviceWriter writer_;
};
