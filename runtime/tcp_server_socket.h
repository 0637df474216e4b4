// A TCP server socket driven by the event loop, for a device that connects
// to the driver instead of the driver connecting to it. It listens, accepts
// without blocking, and serves one peer: the latest connection. A device
// that lost power leaves its old connection open and silent (it sends no
// close) and connects anew once it is back, so a further connection while a
// peer is served replaces it: the old one is closed without an error event
// and the new one is served from then on (Event_PeerReplaced). Every served
// connection has TCP keepalive on, so a peer that vanishes without a close
// is noticed as a lost connection.
//
// Event_Error comes exactly once per Listen: when listening cannot start
// (bad port, port in use, no permission: also answered by Listen's false),
// when accepting fails for good before a peer is served, or when the served
// peer closes or resets the link (after Event_DataAvailable has been given
// any final bytes). After it the listener and the peer are closed; nothing
// listens again until Listen is called anew. An object may close or destroy
// itself inside its own event; nothing more is delivered to it then. Writes
// never raise SIGPIPE.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/event_loop.h"
#include "runtime/tcp_socket.h"
#include "runtime/unique_fd.h"

namespace rt {

class TcpServerSocket {
 public:
  // Error codes handed to Event_Error and kept in LastErrorCode().
  static constexpr int kLostConnection = TcpSocket::kLostConnection;  // served peer closed or reset
  static constexpr int kListenFailed = 105;                           // bind, listen or accept failed
  static constexpr int kInvalidPort = TcpSocket::kInvalidPort;        // port outside 1..65535

  TcpServerSocket();
  virtual ~TcpServerSocket();
  TcpServerSocket(const TcpServerSocket&) = delete;
  TcpServerSocket& operator=(const TcpServerSocket&) = delete;

  // The local interface to listen on; empty: every interface.
  std::string Address;
  // The local port, 1 to 65535 (0 only with AllowEphemeralPort, for tests).
  int Port = 0;
  // Lets Port 0 pick a free port (LocalPort() tells which).
  bool AllowEphemeralPort = false;

  // Starts listening. False when it cannot: Event_Error has then been
  // delivered, and ListenFailure() says why in words.
  bool Listen();
  // Closes the listener and the peer without an error event; pending output
  // is dropped.
  void Close();

  bool IsListening() const { return listener_.valid(); }
  bool IsConnected() const;
  // The served peer's descriptor, for a writer that waits on it in the
  // event loop; -1 when no peer is served.
  int PeerDescriptor() const { return peer_.IsConnected() ? peer_.Descriptor() : -1; }
  // The port actually listened on; 0 when not listening.
  int LocalPort() const { return local_port_; }
  int LastErrorCode() const { return last_error_; }
  // Why listening failed, e.g. "cannot listen on port 10001: Address
  // already in use"; empty after a lost peer.
  const std::string& ListenFailure() const { return listen_failure_; }
  // The served peer as "address:port"; empty when none.
  const std::string& PeerAddress() const { return peer_address_; }

  // Received bytes of the served peer not yet taken.
  size_t BytesAvailable() const;
  std::string ReadAll();
  // Queues bytes for the served peer; dropped while no peer is served.
  void Write(std::string_view bytes);

  // Does this socket's pending work now: accepts, sends, reads, and
  // delivers its events.
  void Poll();

 protected:
  // The served peer was accepted.
  virtual void Event_Connected() {}
  virtual void Event_DataAvailable() {}
  virtual void Event_Error(int code) {}
  // A further peer (`now`, "address:port") came while `before` was served:
  // `before` has been closed, and `now` is the served peer.
  virtual void Event_PeerReplaced(const std::string& before, const std::string& now) {}

 private:
  // The served peer: a client socket that took over the accepted descriptor
  // and hands its events to the server.
  class Peer : public TcpSocket {
   public:
    explicit Peer(TcpServerSocket& server) : server_(server) {}

   protected:
    void Event_DataAvailable() override { server_.PeerData(); }
    void Event_Error(int code) override { server_.PeerLost(code); }

   private:
    TcpServerSocket& server_;
  };

  void OnListenerReady();
  void AcceptPending();
  void PeerData();
  void PeerLost(int code);
  // Closes everything, records the code and delivers Event_Error.
  void Fail(int code);
  void FailListen(int code, const std::string& why);

  UniqueFd listener_;
  EventLoop::WatchId watch_ = 0;
  Peer peer_{*this};
  int local_port_ = 0;
  int last_error_ = 0;
  std::string listen_failure_;
  std::string peer_address_;
  std::shared_ptr<bool> alive_;
};

}  // namespace rt
