// The driver's link to the controller: sending frames and awaiting their
// acknowledgement and response, acknowledging received frames, and handing
// every good frame to the frame handler in the order the controller sent
// it.
//
// The controller serves one request at a time and sends its own frames one
// at a time, each again after its ACK wait until it is taken (a few tries,
// then it gives up). So the link:
//   - hands every good frame to the frame handler as it comes, in a wait
//     too, and acknowledges it: nothing the controller sends waits for the
//     end of a wait, and none of its resends runs out because the driver
//     is waiting. A request the handler makes while a wait is under way is
//     kept (a bounded set, see kMostDeferredRequests) and goes out once the
//     wait is over;
//   - lets a request that the controller answers with a response go out
//     only once the previous request's response has come (or its time is
//     over), so that a response always answers its own request;
//   - refuses a frame with a bad checksum with a NAK at once, so that the
//     controller sends it again without waiting out its ACK wait, and
//     passes over stray bytes: neither ends a wait.
//
// A frame the controller leaves half-sent is given up once its time is over
// (see cZWReceiver), in the waits as between them. Every wait ends at its
// own deadline, however many frames come meanwhile, and watches the host
// link (host_watch.h): a quit or the host's loss ends the driver from
// within the wait; other host packets wait for the loop.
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
  // Requests the frame handler made during a wait, kept until it is over.
  // A request equal to one already kept is not kept twice, and the handler
  // asks at most three kinds of request of a node (its status, the answer
  // to its wake-up, its protocol information) and ends add or remove mode:
  // this room is never too small.
  static constexpr std::size_t kMostDeferredRequests = 3 * kLastNode + 1;
  // Bytes taken from the device in one read during a wait.
  static constexpr std::size_t kReadChunk = 64;

  void SetDescriptor(int fd) { fd_ = fd; }
  int Descriptor() const { return fd_; }
  void SetFrameHandler(FrameHandler handler) { handler_ = std::move(handler); }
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

  // Sends a request (nothing in monitor mode) and awaits its ACK, sending
  // it again as the retransmission rule says; the wait's result is not
  // used. Requests kept from earlier waits, and the previous request's
  // response, go first. Made during a wait, the request is kept and goes
  // out after it. Answers 0, or -1 when the write failed.
  int GenSend(const ZWFrame& frame);
  // Before a request of the caller's own goes out: the requests kept from
  // earlier waits are sent and the previous request's response awaited.
  void BeforeRequest();
  // Writes a request once and awaits its ACK (no retransmission); the
  // previous request's response is awaited first. Answers the ACK wait's
  // result, or kWriteFailed.
  int SendOnce(std::span<const std::uint8_t> frame);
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
  // not compared) to the request just acknowledged, and answers it: ACK
  // when it is the expected one or a refusal, NAK when it differs
  // elsewhere. The first response of its type and function is the one:
  // the controller answers one request at a time. Frames, bad frames and
  // stray bytes before it do not end the wait; only its deadline does.
  int WaitForResponse(std::span<const std::uint8_t> expected);

  // Bytes read from the device: they are received, and every whole frame
  // is acknowledged and handed to the frame handler.
  void Input(std::span<const std::uint8_t> bytes);
  // Receives the bytes still pending (read during a wait past what it
  // needed) and sends the requests kept during waits, unless that is under
  // way further up the stack. Called after every routine that waits
  // outside Input, and before the driver waits for the device again.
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
  // Reads what the device has by `end` (at most kReadChunk bytes) into the
  // pending bytes, watching the host meanwhile (host_watch.h).
  ByteRead ReadChunk(WaitEnd end);
  // The next byte of the device: a pending one, or one read by `end`.
  ByteRead NextByte(std::uint8_t& byte, WaitEnd end);
  // Receives whatever the controller sends for `span` (its frames are
  // taken, see Take); kAckOk, or the result of a failed read.
  int ReceiveFor(std::chrono::milliseconds span);
  int ReadFailureResult(ByteRead outcome);
  // Feeds one byte to the receiver and acts on what it completes: good
  // frames are taken (see Take), bad ones refused with a NAK, stray bytes
  // logged.
  void Receive(std::uint8_t byte);
  // A good frame received: the awaited response is kept for its waiter;
  // any other frame is acknowledged and handed to the handler.
  void Take(std::span<const std::uint8_t> frame);
  // Receives the bytes the loop read before the wait began.
  void ReceivePending();
  // The same, but only up to the awaited response: the bytes after it
  // stay pending for after the response's wait.
  void ReceivePendingUntilResponse();
  // A request made while a wait is under way is kept for after it.
  void Defer(const ZWFrame& frame);
  // Sends the oldest kept request; false when none is kept.
  bool SendNextDeferred();
  // Sends a request now (the previous response awaited first).
  int SendRequest(const ZWFrame& frame);
  // The request just acknowledged gets a response of `function`, which
  // goes to its waiter (`forWaiter`) or to the frame handler.
  void ExpectResponse(std::uint8_t function, bool forWaiter);
  // Awaits the expected response by `end`; kAckOk when it came.
  int AwaitResponse(WaitEnd end);
  // Awaits the previous request's response, if one is still to come.
  void AwaitPreviousResponse();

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

  // A received frame, copied out of the receiver (whose buffer the next
  // byte overwrites).
  struct FrameCopy {
    std::array<std::uint8_t, cZWReceiver::kBufferSize> bytes{};
    std::size_t size = 0;
    std::span<const std::uint8_t> Bytes() const { return {bytes.data(), size}; }
  };

  // The response the last request acknowledged is still to get.
  struct ExpectedResponse {
    bool pending = false;
    std::uint8_t function = 0;
    bool forWaiter = false;
    WaitEnd deadline{};
  };

  // Bytes read but not received yet, from pendingAt_ on. The buffer keeps
  // its room once emptied, and the kept requests have fixed room: frames
  // passing through the link cost no allocation.
  std::vector<std::uint8_t> pending_;
  std::size_t pendingAt_ = 0;
  // How many of the pending bytes, from pendingAt_ on, the loop read
  // before a wait: they cannot answer the wait's frame. The others were
  // read by a wait past its answer, and stand for bytes still unread.
  std::size_t staleCount_ = 0;
  // Waits under way on the stack: a request made meanwhile is deferred.
  int waitDepth_ = 0;
  bool delivering_ = false;
  ExpectedResponse expected_;
  // The response that came for its waiter.
  FrameCopy response_;
  // A ring of requests made during waits, oldest at firstDeferred_.
  std::array<ZWFrame, kMostDeferredRequests> deferred_{};
  std::size_t firstDeferred_ = 0;
  std::size_t deferredCount_ = 0;
  FrameHandler handler_;
  Writer writer_;
  std::function<void()> sent_;
  std::function<void()> lost_;
};

}  // namespace zw
