// The device port over a TCP connection. The constructor connects and waits
// for the connection (10 or 90 seconds, by program) while the event loop
// keeps serving the host; a connection not made by then is given up for
// good: the socket is closed, the failure logged and Globals::DoQuit set.
#pragma once

#include <memory>
#include <string>

#include "ports/abstract_port.h"
#include "ports/device_writer.h"
#include "ports/port_profile.h"
#include "runtime/tcp_socket.h"

class cIPStreamAbstractor : public rt::TcpSocket, public iAbstractPort {
 public:
  // Connects to address:port with the running program's settings.
  cIPStreamAbstractor(const std::string& address, int port);
  cIPStreamAbstractor(const std::string& address, int port, ports::NetworkProfile settings);

  // Receiver of data and errors; none until PortSetParent, none after PortClear.
  iAbstractPortReceiver* Parent = nullptr;
  // Set by the connection; programs that drop a long first chunk clear it
  // with that chunk.
  bool InitialFlush = false;

  void PortSetParent(iAbstractPortReceiver* receiver) override;
  using iAbstractPort::PortSendData;
  // Queued whole or refused whole by the row's write rule
  // (ports/device_writer.h); refused with a level-4 line once the
  // connection was given up, closed or lost.
  void PortSendData(const std::string& data, SentAction onSent) override;
  // Lines that waited before the port existed wait as if just sent; where
  // the link ended before it opened, one level-4 line names them.
  void PortSendWaiting(ports::WaitingLines lines) override;
  // Connects and waits, the first time; later calls only answer whether the
  // connection is up (nothing reconnects).
  bool PortOpen() override;
  void PortClose() override;
  void PortClear() override;
  void PortFlush() override;
  void PortPoll() override;
  // Polls the socket; does not wait for queued lines.
  void PortXmitWait() override;

  // Bytes of queued lines not yet taken by the system.
  size_t WaitingBytes() const { return writer_.WaitingBytes(); }

 protected:
  void Event_Connected() override;
  void Event_DataAvailable() override;
  void Event_Error(int code) override;

 private:
  // A write found the connection broken: closed, and the receiver hears it.
  void LoseDevice();
  void OnWriteBroken();

  ports::NetworkProfile settings_;
  ports::DeviceWriter writer_;
  bool open_attempted_ = false;
  // While set, received bytes are kept as flushed instead of delivered.
  bool flushing_ = false;
  std::string flushed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
