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
  // Returns once the bytes are on the network, or when the row's write rule
  // gave them up or refused them, or the host ended the driver
  // (ports/device_writer.h): then PortLastSendFailed() answers true (a rule's
  // failure is logged at level 4). Dropped, and failed, unless connected.
  void PortSendData(const std::string& data) override;
  bool PortLastSendFailed() const override { return last_send_failed_; }
  // Connects and waits, the first time; later calls only answer whether the
  // connection is up (nothing reconnects).
  bool PortOpen() override;
  void PortClose() override;
  void PortClear() override;
  void PortFlush() override;
  void PortPoll() override;
  // Does not wait: every write has waited for its own bytes.
  void PortXmitWait() override;

 protected:
  void Event_Connected() override;
  void Event_DataAvailable() override;
  void Event_Error(int code) override;

 private:
  // A write found the connection broken: closed, and the receiver hears it.
  void LoseDevice();

  ports::NetworkProfile settings_;
  ports::DeviceWriter writer_;
  bool last_send_failed_ = false;
  bool open_attempted_ = false;
  // While set, received bytes are kept as flushed instead of delivered.
  bool flushing_ = false;
  std::string flushed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
