// The device port for a device that connects to the driver: the driver
// listens on a TCP port and the device (an access point on the network)
// connects to it. One device is served; a further connection while it is
// connected replaces it (a device back from a power loss connects anew
// while its old connection still looks open), and the row's line says so;
// the receiver sees only the bytes of the served connection. A lost
// device, or a port that cannot be listened on, reaches the receiver as one
// PortError; an error raised before a receiver is set is held and handed to
// the first receiver, so a listen that fails at start-up still ends the
// driver instead of leaving it waiting on a port that listens on nothing.
// Nothing listens again once the device has gone.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ports/abstract_port.h"
#include "ports/device_writer.h"
#include "ports/port_profile.h"
#include "runtime/tcp_server_socket.h"

class cIPListenAbstractor : public rt::TcpServerSocket, public iAbstractPort {
 public:
  // Listens on every interface at `port` with the running program's row and
  // logs the row's waiting line once listening.
  explicit cIPListenAbstractor(int port);
  cIPListenAbstractor(int port, ports::ListenerProfile settings);

  // Receiver of data and errors; none until PortSetParent, none after PortClear.
  iAbstractPortReceiver* Parent = nullptr;

  // Also hands over an error held from before any receiver was set.
  void PortSetParent(iAbstractPortReceiver* receiver) override;
  using iAbstractPort::PortSendData;
  // Queued whole or refused whole by the row's write rule
  // (ports/device_writer.h) for the served connection; before the first
  // device connects, lines wait for it and go once it does. A connection
  // that replaces the served one ends what waited for the old one without
  // its action; later lines go to the new one. Once the port has closed or
  // lost its device, lines are refused with a level-4 line.
  void PortSendData(const std::string& data, SentAction onSent) override;
  // Lines that waited before the port existed wait as if just sent; where
  // the link ended before it opened, one level-4 line names them.
  void PortSendWaiting(ports::WaitingLines lines) override;
  // Starts listening the first time; later calls answer whether the port
  // still listens or serves its device.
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
  void Event_PeerReplaced(const std::string& before, const std::string& now) override;

 private:
  struct HeldError {
    std::string message;
    int code;
  };

  ports::ListenerProfile settings_;
  ports::DeviceWriter writer_;
  bool open_attempted_ = false;
  std::optional<HeldError> held_error_;
  // While set, received bytes are kept as flushed instead of delivered.
  bool flushing_ = false;
  std::string flushed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
