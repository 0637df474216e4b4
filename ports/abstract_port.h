// The device port as a driver sees it, and the receiver a driver implements.
// A port hands every chunk it reads to its receiver unframed; the driver
// object does the framing of its device protocol.
#pragma once

#include <string>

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
  // Writes the bytes unchanged. Returns once they have left for the device
  // or failed; a quit or ping from the host ends the wait
  // (ports/device_writer.h).
  virtual void PortSendData(const std::string& data) = 0;
  // True when the last PortSendData did not reach the device whole (given
  // up on a device that took nothing, refused by the send queue's bound, a
  // lost link or the driver's end): a command it carried must not be
  // reported as done.
  virtual bool PortLastSendFailed() const { return false; }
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
  // Waits until written bytes have left.
  virtual void PortXmitWait() = 0;
};
