// The device port as a driver sees it, and the receiver a driver implements.
// A port hands every chunk it reads to its receiver unframed; the driver
// object does the framing of its device protocol.
#pragma once

#include <string>

#include "ports/waiting_lines.h"
#include "runtime/pending_action.h"

class iAbstractPortReceiver {
 public:
  virtual ~iAbstractPortReceiver() = default;
  // Every chunk as read from the device, in order, bytes unchanged.
  virtual void PortDataAvailable(const std::string& data) = 0;
  // The port failed (device gone, link closed); message may be empty, code
  // is the port's last error code. Raised once; the port is closed by then.
  virtual void PortError(const std::string& message, int code) = 0;
};

class iAbstractPort {
 public:
  virtual ~iAbstractPort() = default;
  // Data and errors go to `receiver` from now on; before, reads are dropped.
  virtual void PortSetParent(iAbstractPortReceiver* receiver) = 0;
  // Runs once the system has taken every byte of a line for the device.
  using SentAction = rt::PendingAction;
  // Queues the bytes, unchanged, as one line for the device and returns at
  // once; the event loop sends them (ports/device_writer.h). `onSent` runs
  // on a later turn of the loop, once the system has taken all of them,
  // and never for a line that was refused (the port logs why) or that
  // waited when the link closed: a command's acknowledgement belongs there.
  virtual void PortSendData(const std::string& data, SentAction onSent) = 0;
  // The same without an action, for bytes nobody answers for.
  void PortSendData(const std::string& data) { PortSendData(data, {}); }
  // Queues, in order, the lines that waited before the port existed. A
  // port whose link ended before it opened names them in one line rather
  // than refusing each. A line's action may run at once and may end the
  // port: the port stops handing lines on once it is gone.
  virtual void PortSendWaiting(ports::WaitingLines lines) = 0;
  // Answers whether the link is open. Each port opens itself when it is
  // made; nothing reopens a port that was closed or lost.
  virtual bool PortOpen() = 0;
  // Closes the link; the receiver stays set.
  virtual void PortClose() = 0;
  // Closes the port and drops the receiver.
  virtual void PortClear() = 0;
  // Discards pending input.
  virtual void PortFlush() = 0;
  // Handles the port's pending events now.
  virtual void PortPoll() = 0;
  // Handles the port's pending events now; never waits for a device that
  // takes nothing (written lines leave through the event loop).
  virtual void PortXmitWait() = 0;
};
