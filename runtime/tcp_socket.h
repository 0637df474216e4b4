// A TCP client socket driven by the event loop: non-blocking connect,
// buffered reads, a background write queue, and three events that a
// subclass overrides. Reads come in bounded helpings (kReadChunkBytes), so
// a peer that floods the link cannot hold the loop or grow the input without
// bound as long as the data event takes what it is given.
//
// Event_Error comes exactly once per connection attempt: for a refused or
// failed connect, or for a peer that closed or reset an established link
// (after Event_DataAvailable has been given any final bytes). After it the
// socket is closed. An object may close or destroy itself inside its own
// event; nothing more is delivered to it then. Writes never raise SIGPIPE.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/event_loop.h"
#include "runtime/unique_fd.h"

namespace rt {

class TcpSocket {
 public:
  // Error codes handed to Event_Error and kept in LastErrorCode().
  static constexpr int kLostConnection = 102;     // refused, reset or closed by the peer
  static constexpr int kAddressUnresolved = 103;  // name could not be resolved
  static constexpr int kInvalidPort = 107;
  // Bytes read at most per readiness before the data event is delivered and
  // the event loop goes on; the rest waits in the system for the next turn.
  static constexpr size_t kReadChunkBytes = 64 * 1024;

  TcpSocket();
  virtual ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  std::string Address;
  int Port = 0;
  // Turn TCP keepalive on for the connections made from now on (a device
  // link: a device that loses power sends no close; see tcp_keepalive.h).
  bool KeepAlive = false;

  // Starts connecting to Address:Port; the result arrives as an event.
  void Connect();
  // Takes over an already connected descriptor (a server's accepted peer).
  void Adopt(UniqueFd connected);
  // Closes without an error event; pending output is dropped.
  void Close();

  bool IsConnected() const { return state_ == State::Connected; }
  // The socket's descriptor, for a wait that watches it while the event
  // loop does not run; -1 when there is none.
  int Descriptor() const { return fd_.valid() ? fd_.get() : -1; }
  int LastErrorCode() const { return last_error_; }

  // Received bytes not yet taken.
  size_t BytesAvailable() const { return input_.size(); }
  std::string ReadAll();
  std::string Read(size_t count);

  // Queues bytes; they leave at once when the socket can take them, else in
  // the background. Bytes written while connecting leave once connected.
  void Write(std::string_view bytes);
  size_t BytesLeftToSend() const { return output_.size(); }

  // Does this socket's pending work now: sends queued bytes, reads, and
  // delivers its events.
  void Poll();

 protected:
  virtual void Event_Connected() {}
  virtual void Event_DataAvailable() {}
  virtual void Event_Error(int code) {}
  virtual void Event_SendComplete() {}

 private:
  enum class State { Idle, Connecting, Connected };

  void OnReady(short revents);
  void FinishConnect();
  void ReadInput(bool& peer_closed, int& error);
  void FlushOutput(int& error);
  void Fail(int code);
  // What the socket waits for: writable while connecting, readable once
  // connected, and writable too while output is queued.
  short WantedEvents() const;
  void UpdateWatch();
  void StartWatching();

  UniqueFd fd_;
  State state_ = State::Idle;
  EventLoop::WatchId watch_ = 0;
  std::string input_;
  std::string output_;
  int last_error_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace rt
