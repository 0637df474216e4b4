// The driver's one TCP connection to the host: greeting, cutting the host's
// byte stream into packets for the dispatcher, and writing packets and log
// lines. A socket error ends the driver; nothing reconnects.
#pragma once

#include <string>
#include <string_view>

#include "hostlink/quillard_command.h"
#include "runtime/tcp_socket.h"
#include "runtime/timer.h"

class cQuillardDeviceSocket : public rt::TcpSocket {
 public:
  // Most text bytes one log packet carries when long texts are cut into
  // pieces.
  static constexpr size_t kLogPieceBytes = 240;
  // How deep packet dispatch may nest: a handler that runs the event loop
  // lets the next packet be dispatched inside it, one level deeper. A
  // nested level dispatches one packet and returns, so that the levels
  // beneath it can finish (and acknowledge) theirs; the outermost level
  // works through what is left, in order. Beyond this depth a data event
  // only appends to the buffer; a host that sends faster than the handlers
  // finish cannot overflow the stack.
  static constexpr int kMaxDispatchDepth = 8;
  // Output queued for a host that has stopped reading is capped: past this
  // many bytes the host counts as lost, as if the link had broken (the
  // host starts a new driver).
  static constexpr size_t kMaxQueuedOutputBytes = 4 * 1024 * 1024;
  // Room the input buffer keeps once it is empty again; more, taken by a
  // backlog, is given back.
  static constexpr size_t kKeptBufferCapacity = 256 * 1024;

  // The connection id the host gave on the command line.
  std::string ConnectionID;

  // Writes the packet's wire form.
  void SendCommand(cQuillardCommand& command);
  // Writes a wire form made earlier (GetRawCommand) and, when making it
  // clipped the packet, the line that says so.
  void SendWire(const std::string& wire, bool clipped);
  // Writes the text as log packet(s) at `level`.
  void SendLog(const std::string& text, int level);

  // Takes bytes as they came from the host: appends them to the buffer and
  // dispatches every packet that is complete. The data event feeds it; it is
  // public so that the framing can be driven without a connection.
  void ReceiveBytes(const std::string& bytes);

  // Bytes received and not yet cut into packets.
  std::string_view PendingBytes() const { return std::string_view(Buffer).substr(head_); }

  // How many packet dispatches are running, one inside the other.
  int DispatchDepth() const { return dispatch_depth_; }

  // While a hold lives, what the host sends is taken in but not dispatched:
  // a quit or ping among it, or among what already waits as the hold
  // begins, is obeyed at once and a lost link is noticed; every other
  // packet waits and is dispatched, in order, once the last hold has gone
  // and the event loop runs again. For a wait that no later host command
  // may overtake, with or without the event loop running.
  class DispatchHold {
   public:
    explicit DispatchHold(cQuillardDeviceSocket& socket) : socket_(socket) {
      ++socket_.holds_;
      socket_.LookThroughWaiting();
    }
    ~DispatchHold() { socket_.ReleaseHold(); }
    DispatchHold(const DispatchHold&) = delete;
    DispatchHold& operator=(const DispatchHold&) = delete;

   private:
    cQuillardDeviceSocket& socket_;
  };

  // Takes in what the host has sent under a hold, for a wait that does not
  // run the event loop (a blocking device request).
  void TakeInWithoutDispatch();

  // Looks through the packets that wait in the buffer and were not looked
  // at before: a quit or ping among them is taken out and obeyed at once,
  // and beyond the row's bounds on waiting packets and their bytes the
  // others are refused.
  // A wait that keeps dispatch from running calls it as it begins and
  // while it lasts, so that a quit read before the wait, or with the
  // command that started it, ends the wait as one arriving during it does.
  void LookThroughWaiting();

 protected:
  void Event_Connected() override;
  void Event_Error(int code) override;
  void Event_DataAvailable() override;

 private:
  // Cuts complete packets off Buffer and dispatches them: every one, or the
  // first only. Nothing more once the driver is ending.
  enum class Take { kAll, kOne };
  void CutPackets(Take take);
  // One key/value packet at the head of Buffer; false when framing stops.
  bool CutKeyValuePacket();
  // One common packet at the head of Buffer; false when framing stops.
  bool CutCommonPacket();
  // After an unreadable packet was taken off the buffer: empties the rest
  // where the row says so, unless the packet was looked through while it
  // waited (which took what came with it then); false when framing stops.
  bool GoOnAfterUnreadable(bool lookedThrough);

  // Writes the bytes, or treats the host as lost when too much waits.
  void Send(const std::string& bytes);
  // The host took nothing while output piled up: the link is given up as
  // if it had broken.
  void HostStoppedReading();
  // Ends a hold; the last one lets what waits be dispatched.
  void ReleaseHold();
  // Takes the packet of `count` bytes off the head of what is pending, or
  // all of it.
  void DropHead(size_t count);
  void DropAll();

  // What the host sent from head_ on is pending; the bytes before it were
  // cut off already. They are let go only once they are at least as many
  // as those pending, so a packet is cut off without moving what follows
  // it, and serving a backlog costs time in proportion to its bytes.
  std::string Buffer;
  size_t head_ = 0;
  // Pending bytes from head_ on already looked through, and the packets
  // and bytes among them that wait: a backlog is read once, not once for
  // every read that lengthens it.
  size_t scanned_ = 0;
  size_t waiting_ = 0;
  size_t waitingBytes_ = 0;
  int dispatch_depth_ = 0;
  bool host_lost_ = false;
  int holds_ = 0;
  // Dispatches from the event loop what was taken in while dispatch was held.
  rt::Timer resume_{[this] { ReceiveBytes({}); }};
  // Looks through what waits behind a dispatch once the event loop runs
  // during it: a handler that waits by running the loop obeys a quit read
  // with its own command as it obeys one arriving meanwhile.
  rt::Timer look_behind_{[this] { LookThroughWaiting(); }};
};
