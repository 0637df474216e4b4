// The driver's link to the controller: sending frames and awaiting their
// acknowledgement and response, acknowledging received frames, and handing
// every good frame to the frame handler in the order the controller sent
// it.
//
// The waits block the driver, as the serial API's request and answer
// rhythm asks, but they never take bytes of an unrelated frame as their
// answer: such a frame is received whole and acknowledged. A frame whose
// handling writes nothing to the controller (a node's report, a
// transmission callback) is handed to the frame handler at once, in a wait
// too; any other waits in a bounded ring until the wait is over, since its
// handling would start a wait of its own. A frame the ring has no room for
// is not acknowledged: the controller sends it again. A frame the
// controller leaves half-sent is given up once its time is over (see
// cZWReceiver), in the waits as between them.
//
// Every wait ends at its own deadline, however many frames come meanwhile,
// and watches the host link (host_watch.h): a quit or the host's loss ends
// the driver from within the wait; other host packets wait for the loop.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "cdrivers/meshline/zw_frame.h"
#include "cdrivers/meshline/zw_receiver.h"

namespace zw {

// Results of the acknowledgement waits; the low byte reaches the host in
// byte 7 of an echoed packet.
enum AckResult : int {
  kAckOk = 0,               // ACK, or the expected response (acknowledged)
  kAckOther = 1,            // a single byte other than ACK and SOF
  kAckSof = -124,           // an SOF where an ACK was awaited
  kAckRefused = 8,          // the response carries another return value
  kAckMismatch = -126,      // the response differs elsewhere; NAK sent
  kAckWaitFailed = 5,       // the wait on the device failed
  kAckTimeout = 6,          // no byte in time
  kAckClosed = 7,           // the device stream ended
};

class cZWLink {
 public:
  using FrameHandler = std::function<void(std::span<const std::uint8_t>)>;
  using FrameTest = std::function<bool(std::span<const std::uint8_t>)>;
  using Clock = cZWReceiver::Clock;
  using NowFunction = std::function<Clock::time_point()>;

  static constexpr std::chrono::milliseconds kDefaultAckTimeout{30000};
  static constexpr std::chrono::milliseconds kFlushWait{5000};
  // The serial API's rule for a frame the controller did not take (a NAK,
  // a CAN or a frame of its own crossing ours, or no ACK within
  // kFrameAckWait): it is sent again, at most kMaxRetransmissions times,
  // after a pause of RetransmitPause(n) before the nth.
  static constexpr std::chrono::milliseconds kFrameAckWait{1600};
  static constexpr int kMaxRetransmissions = 3;
  static constexpr std::chrono::milliseconds RetransmitPause(int n) {
    return std::chrono::milliseconds(100) + n * std::chrono::milliseconds(1000);
  }
  // SendWithRetransmission's answer when the frame could not be written.
  static constexpr int kWriteFailed = -1;
  // Frames kept for handling after a wait; more are left unacknowledged
  // (with a line) for the controller to send again.
  static constexpr std::size_t kMaxWaitingFrames = 64;

  void SetDescriptor(int fd) { fd_ = fd; }
  int Descriptor() const { return fd_; }
  void SetFrameHandler(FrameHandler handler) { handler_ = std::move(handler); }
  // Says which frames the handler takes without writing to the controller:
  // those are handled as they come, in a wait too. Without a test every
  // frame waits for the end of the wait.
  void SetHandledAtOnce(FrameTest test) { handledAtOnce_ = std::move(test); }
  // Writes bytes to the controller; the default writes to the descriptor
  // directly. The driver puts in its device's write, which gives up on a
  // controller that takes nothing and watches the host meanwhile.
  using Writer = std::function<bool(std::span<const std::uint8_t>)>;
  void SetWriter(Writer writer) { writer_ = std::move(writer); }
  // Runs after every frame sent through GenSend.
  void SetSentHook(std::function<void()> hook) { sent_ = std::move(hook); }
  // Runs when a wait finds the device stream ended (the driver ends there).
  void SetDeviceLostHandler(std::function<void()> handler) { lost_ = std::move(handler); }
  // How long the response wait (and WaitForAck without a time) gives the
  // controller.
  void SetAckTimeout(std::chrono::milliseconds timeout) { ackTimeout_ = timeout; }
  // The ACK wait and the pauses of SendWithRetransmission: the pause before
  // the nth retransmission is base + n x step (tests shorten them).
  void SetRetransmitTiming(std::chrono::milliseconds ackWait, std::chrono::milliseconds base,
                           std::chrono::milliseconds step) {
    frameAckWait_ = ackWait;
    pauseBase_ = base;
    pauseStep_ = step;
  }
  // The clock that times the frames being received (tests put their own in).
  void SetClock(NowFunction now) { now_ = std::move(now); }

  // The next callback id: 1, 2, ... 255, 1 ... A controller sends no
  // callback for id 0, so it is never handed out: a command waiting for its
  // callback would wait in vain.
  std::uint8_t GetRID() {
    ridNext_ = ridNext_ == 0xFF ? 1 : static_cast<std::uint8_t>(ridNext_ + 1);
    return ridNext_;
  }

  // Sends a frame (nothing in monitor mode) and awaits its ACK, sending it
  // again as the retransmission rule says; the wait's result is not used.
  // Answers 0, or -1 when the write failed.
  int GenSend(const ZWFrame& frame);
  // Writes bytes to the device as they are; false when the write failed.
  bool Write(std::span<const std::uint8_t> bytes);
  void sendAck();
  void sendNak();

  // Awaits the single byte that answers a frame just sent.
  int WaitForAck() { return WaitForAck(ackTimeout_); }
  int WaitForAck(std::chrono::milliseconds timeout);
  // Writes a frame and awaits its ACK, sending it again as the
  // retransmission rule says; answers kAckOk, the last wait's result (an
  // SOF counts as kAckOther: the frame was not taken), or kWriteFailed.
  int SendWithRetransmission(std::span<const std::uint8_t> frame);
  // Awaits the response frame `expected` (SOF to checksum; the checksum is
  // not compared) and acknowledges it.
  int WaitForResponse(std::span<const std::uint8_t> expected);

  // Bytes read from the device: they are received, and every whole frame
  // is acknowledged and handed to the frame handler.
  void Input(std::span<const std::uint8_t> bytes);
  // Hands the frames that arrived during a wait (and bytes still pending)
  // to the frame handler, unless that is under way further up the stack.
  // Called after every routine that waits outside Input.
  void Deliver();
  // Gives up a frame still incomplete past its time, with a debug line;
  // true when it did.
  bool ExpireFrame();
  // The start-up flush: whatever the controller has queued is read and
  // dropped; waits at most kFlushWait for it.
  void ZWInit();

  const cZWReceiver& Receiver() const { return receiver_; }

 private:
  enum class ByteRead { kByte, kFailed, kTimedOut, kClosed };
  // When a wait ends, on the steady clock (never the frames' clock, which
  // tests move by hand).
  using WaitEnd = std::chrono::steady_clock::time_point;
  Clock::time_point Now() const;
  // Reads one byte by `end`, watching the host meanwhile (host_watch.h).
  ByteRead ReadByte(std::uint8_t& byte, WaitEnd end);
  // Receives whatever the controller sends for `span` (its frames are
  // taken, see Take); kAckOk, or the result of a failed read.
  int ReceiveFor(std::chrono::milliseconds span);
  int ReadFailureResult(ByteRead outcome);
  // Feeds one byte to the receiver and acts on what it completes; good
  // frames are taken (see Take).
  void Receive(std::uint8_t byte);
  // A good frame received: acknowledged and handled now or queued for the
  // handler, or, when the queue is full and the frame would have to wait,
  // left unacknowledged.
  void Take(std::span<const std::uint8_t> frame);
  void Queue(std::span<const std::uint8_t> frame);
  // Receives the bytes read before the wait began.
  void ReceivePending();

  int fd_ = -1;
  std::uint8_t ridNext_ = 0;
  NowFunction now_;
  std::chrono::milliseconds ackTimeout_ = kDefaultAckTimeout;
  std::chrono::milliseconds frameAckWait_ = kFrameAckWait;
  std::chrono::milliseconds pauseBase_ = RetransmitPause(0);
  std::chrono::milliseconds pauseStep_ = RetransmitPause(1) - RetransmitPause(0);
  cZWReceiver receiver_;
  // Takes the oldest byte read but not yet received; false when none is.
  bool NextPending(std::uint8_t& byte);

  // A good frame waiting for the handler.
  struct WaitingFrame {
    std::array<std::uint8_t, cZWReceiver::kBufferSize> bytes{};
    std::size_t size = 0;
  };

  // Bytes read but not received yet, from pendingAt_ on. The buffer keeps
  // its room once emptied, and the waiting frames have fixed room: frames
  // passing through the link cost no allocation.
  std::vector<std::uint8_t> pending_;
  std::size_t pendingAt_ = 0;
  // A ring of frames waiting for the handler, oldest at firstFrame_.
  std::array<WaitingFrame, kMaxWaitingFrames> frames_{};
  std::size_t firstFrame_ = 0;
  std::size_t frameCount_ = 0;
  bool delivering_ = false;
  FrameHandler handler_;
  FrameTest handledAtOnce_;
  Writer writer_;
  std::function<void()> sent_;
  std::function<void()> lost_;
};

}  // namespace zw
