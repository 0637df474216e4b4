#include "cdrivers/meshline/zw_link.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "cdrivers/common/controller_flush.h"
#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/meshline/text_format.h"

namespace zw {

bool cZWLink::Write(std::span<const std::uint8_t> bytes) {
  if (writer_) return writer_(bytes);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

void cZWLink::sendAck() {
  const std::uint8_t ack = kACK;
  Write({&ack, 1});
}

void cZWLink::sendNak() {
  const std::uint8_t nak = kNAK;
  Write({&nak, 1});
}

namespace {

// Counts a wait under way for as long as it lasts.
class WaitScope {
 public:
  explicit WaitScope(int& depth) : depth_(depth) { ++depth_; }
  ~WaitScope() { --depth_; }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  int& depth_;
};

// Two requests ask the controller the same: equal bytes, but for the
// callback id (and so the checksum) of a SEND_DATA.
bool SameRequest(const ZWFrame& a, const ZWFrame& b) {
  if (a.size != b.size) return false;
  const bool sendData = a.size > 5 && a.bytes[3] == kFuncSendData;
  const std::size_t compared = sendData ? a.size - 2 : a.size;
  return std::equal(a.bytes.begin(), a.bytes.begin() + static_cast<long>(compared), b.bytes.begin());
}

}  // namespace

int cZWLink::GenSend(const ZWFrame& frame) {
  debugVal = frame.Checksum();
  if (PCT.monitorMode != 0) return 0;
  if (waitDepth_ > 0) {
    // A frame handled during a wait: its request goes out after the wait.
    Defer(frame);
    return 0;
  }
  while (SendNextDeferred()) {
  }
  return SendRequest(frame);
}

int cZWLink::SendRequest(const ZWFrame& frame) {
  AwaitPreviousResponse();
  LogDebug("Generic Send Packet.");
  HexDump(frame.Bytes());
  const int result = SendWithRetransmission(frame.Bytes());
  if (result == kWriteFailed) return -1;
  if (result == kAckOk && AnswersWithResponse(frame.bytes[3])) ExpectResponse(frame.bytes[3], false);
  if (sent_) sent_();
  return 0;
}

void cZWLink::BeforeRequest() {
  while (SendNextDeferred()) {
  }
  AwaitPreviousResponse();
}

int cZWLink::SendOnce(std::span<const std::uint8_t> frame) {
  BeforeRequest();
  if (!Write(frame)) return kWriteFailed;
  const int result = WaitForAck();
  if (result == kAckOk && frame.size() > 3 && AnswersWithResponse(frame[3])) ExpectResponse(frame[3], false);
  return result;
}

void cZWLink::Defer(const ZWFrame& frame) {
  for (std::size_t i = 0; i < deferredCount_; ++i) {
    if (SameRequest(deferred_[(firstDeferred_ + i) % kMostDeferredRequests], frame)) {
      LogDebug("Request already waiting to be sent; not kept twice.");
      return;
    }
  }
  if (deferredCount_ == kMostDeferredRequests) {
    LogMessage("Too many requests waiting to be sent; one dropped.", kLogError);
    HexDump(frame.Bytes());
    return;
  }
  deferred_[(firstDeferred_ + deferredCount_) % kMostDeferredRequests] = frame;
  ++deferredCount_;
}

bool cZWLink::SendNextDeferred() {
  if (deferredCount_ == 0) return false;
  // A copy: the request's own waits may keep more requests in the ring.
  const ZWFrame frame = deferred_[firstDeferred_];
  firstDeferred_ = (firstDeferred_ + 1) % kMostDeferredRequests;
  --deferredCount_;
  if (PCT.monitorMode == 0) SendRequest(frame);
  return true;
}

void cZWLink::ExpectResponse(std::uint8_t function, bool forWaiter) {
  expected_.pending = true;
  expected_.function = function;
  expected_.forWaiter = forWaiter;
  expected_.deadline = WaitEnd::clock::now() + ackTimeout_;
}

int cZWLink::AwaitResponse(WaitEnd end) {
  for (;;) {
    if (!expected_.pending) return kAckOk;
    std::uint8_t byte = 0;
    const ByteRead outcome = NextByte(byte, end);
    if (outcome != ByteRead::kByte) {
      expected_.pending = false;
      return ReadFailureResult(outcome);
    }
    Receive(byte);
  }
}

void cZWLink::AwaitPreviousResponse() {
  if (!expected_.pending) return;
  const WaitScope scope(waitDepth_);
  ReceivePendingUntilResponse();
  AwaitResponse(expected_.deadline);
}

cZWLink::ByteRead cZWLink::ReadChunk(WaitEnd end) {
  // The wait ends on the steady clock, whatever the clock of the frames
  // says. The host is watched meanwhile: a quit or the host's loss ends the
  // driver from within the wait, other packets wait for the loop.
  for (;;) {
    ExpireFrame();
    auto wakeUp = end;
    if (receiver_.InFrame()) {
      // Woken when the frame in progress runs out of time, so that it is
      // given up then, not when the next byte comes.
      const auto frameLeft =
          std::chrono::ceil<std::chrono::milliseconds>(receiver_.TimeLeft(Now()));
      wakeUp = std::min(wakeUp, std::chrono::steady_clock::now() + frameLeft);
    }
    const DeviceWait wait = WaitOnDevice(fd_, POLLIN, wakeUp);
    if (wait.end == DeviceWaitEnd::kFailed) return ByteRead::kFailed;
    if (wait.end == DeviceWaitEnd::kTimedOut) {
      if (std::chrono::steady_clock::now() >= end) return ByteRead::kTimedOut;
      continue;
    }
    std::array<std::uint8_t, kReadChunk> chunk;
    const ssize_t got = read(fd_, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    // A failed read (a serial adapter that went away) ends the stream too.
    if (got <= 0) return ByteRead::kClosed;
    // Bytes that come after the frame's time start afresh.
    ExpireFrame();
    pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + got);
    return ByteRead::kByte;
  }
}

cZWLink::ByteRead cZWLink::NextByte(std::uint8_t& byte, WaitEnd end) {
  while (!NextPending(byte)) {
    const ByteRead outcome = ReadChunk(end);
    if (outcome != ByteRead::kByte) return outcome;
  }
  return ByteRead::kByte;
}

int cZWLink::ReadFailureResult(ByteRead outcome) {
  switch (outcome) {
    case ByteRead::kFailed:
      LogMessage("select returned undocumented error", kLogError);
      return kAckWaitFailed;
    case ByteRead::kTimedOut:
      LogMessage("Too long waiting for controller response", kLogError);
      return kAckTimeout;
    case ByteRead::kClosed:
    case ByteRead::kByte:
      break;
  }
  LogDebug("Connection was closed by port !");
  if (lost_) lost_();
  return kAckClosed;
}

void cZWLink::Take(std::span<const std::uint8_t> frame) {
  const cRxFrame received(frame);
  const bool isTheResponse = expected_.pending && received.Type() == kResponse &&
                             received.Function() == expected_.function;
  if (isTheResponse) {
    expected_.pending = false;
    if (expected_.forWaiter) {
      // Its waiter judges it and answers it.
      response_.size = std::min(frame.size(), response_.bytes.size());
      std::copy_n(frame.begin(), response_.size, response_.bytes.begin());
      return;
    }
  }
  sendAck();
  LogDebug("ACK'd good checksum in received packet.");
  // A copy: the frame's bytes live in the receiver, which the handler's own
  // waits feed.
  FrameCopy copy;
  copy.size = std::min(frame.size(), copy.bytes.size());
  std::copy_n(frame.begin(), copy.size, copy.bytes.begin());
  if (handler_) handler_(copy.Bytes());
}

cZWLink::Clock::time_point cZWLink::Now() const { return now_ ? now_() : Clock::now(); }

bool cZWLink::ExpireFrame() {
  if (!receiver_.Expire(Now())) return false;
  LogDebug("Frame not complete 1500 ms after its SOF; aborted.");
  HexDump(receiver_.Held());
  return true;
}

void cZWLink::Receive(std::uint8_t byte) {
  using Event = cZWReceiver::Event;
  ExpireFrame();
  const Event event = receiver_.Feed(byte, Now());
  switch (event) {
    case Event::kNone:
      return;
    case Event::kFrame:
      debugVal = receiver_.LastCheck();
      Take(receiver_.Held());
      return;
    case Event::kBadChecksum:
      debugVal = receiver_.LastCheck();
      LogDebug("Checksum error in received packet.");
      // Refused at once: the controller sends it again without waiting out
      // its ACK wait.
      sendNak();
      return;
    case Event::kCancel:
      LogDebug("Received CANcel.");
      HexDump(receiver_.Held());
      return;
    case Event::kStrayByte:
      LogDebug("Protocol Break awaiting start of packet.");
      HexDump(receiver_.Held());
      return;
    case Event::kBadLength:
      LogDebug("Frame length " + std::to_string(receiver_.RefusedLen()) +
               " out of range, frame dropped.");
      return;
  }
}

void cZWLink::ReceivePending() {
  std::uint8_t byte = 0;
  while (staleCount_ > 0 && NextPending(byte)) Receive(byte);
}

void cZWLink::ReceivePendingUntilResponse() {
  std::uint8_t byte = 0;
  while (expected_.pending && NextPending(byte)) Receive(byte);
}

bool cZWLink::NextPending(std::uint8_t& byte) {
  if (pendingAt_ >= pending_.size()) return false;
  byte = pending_[pendingAt_++];
  if (staleCount_ > 0) --staleCount_;
  if (pendingAt_ == pending_.size()) {
    pending_.clear();
    pendingAt_ = 0;
  }
  return true;
}

int cZWLink::WaitForAck(std::chrono::milliseconds timeout) {
  const WaitScope scope(waitDepth_);
  // Bytes read before the frame went out cannot answer it.
  ReceivePending();
  // One deadline for the whole wait: the frames the controller sends
  // meanwhile do not make it longer.
  const WaitEnd end = WaitEnd::clock::now() + timeout;
  for (;;) {
    std::uint8_t byte = 0;
    const ByteRead outcome = NextByte(byte, end);
    if (outcome != ByteRead::kByte) return ReadFailureResult(outcome);
    // The rest of a frame that was on its way before ours belongs to that
    // frame, not to the answer.
    if (receiver_.InFrame()) {
      Receive(byte);
      continue;
    }
    HexDump(&byte, 1);
    if (byte == kACK) {
      LogDebug("Successful ACK !");
      return kAckOk;
    }
    if (byte == kSOF) {
      // The controller sent a frame of its own instead; it goes on being
      // received by the receiver and is handled as any other.
      LogDebug("SOH received instead of ACK");
      receiver_.StartWithSof(Now());
      return kAckSof;
    }
    LogDebug("Response other than ACK");
    return kAckOther;
  }
}

int cZWLink::ReceiveFor(std::chrono::milliseconds span) {
  const WaitScope scope(waitDepth_);
  ReceivePending();
  const WaitEnd end = WaitEnd::clock::now() + span;
  for (;;) {
    std::uint8_t byte = 0;
    const ByteRead outcome = NextByte(byte, end);
    if (outcome == ByteRead::kTimedOut) return kAckOk;
    if (outcome != ByteRead::kByte) return ReadFailureResult(outcome);
    Receive(byte);
  }
}

int cZWLink::SendWithRetransmission(std::span<const std::uint8_t> frame) {
  for (int retransmission = 0;; ++retransmission) {
    if (retransmission > 0) {
      LogDebug(Format("Frame not taken by the controller; sent again (%d of %d).", retransmission,
                      kMaxRetransmissions));
      // Meanwhile the controller's own frame, which a CAN or an SOF
      // announced, is received and acknowledged.
      const int paused = ReceiveFor(pauseBase_ + retransmission * pauseStep_);
      if (paused != kAckOk) return paused;
      HexDump(frame);
    }
    if (!Write(frame)) return kWriteFailed;
    int result = WaitForAck(frameAckWait_);
    if (result == kAckSof) result = kAckOther;
    const bool notTaken = result == kAckOther || result == kAckTimeout;
    if (!notTaken || retransmission == kMaxRetransmissions) return result;
  }
}

int cZWLink::WaitForResponse(std::span<const std::uint8_t> expected) {
  if (expected.size() < 4) return kAckMismatch;
  const WaitScope scope(waitDepth_);
  ExpectResponse(expected[3], true);
  response_.size = 0;
  // One deadline for the whole wait: reports the controller keeps sending
  // meanwhile do not make it longer. Bytes that came with the ACK are
  // looked at first, up to the response: what follows it (the node's
  // callback) is for after the wait.
  ReceivePendingUntilResponse();
  const int awaited = AwaitResponse(expected_.deadline);
  if (awaited != kAckOk) return awaited;
  const std::span<const std::uint8_t> held = response_.Bytes();
  HexDump(held);
  std::size_t difference = expected.size();
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
    if (i >= held.size() || held[i] != expected[i]) {
      difference = i;
      break;
    }
  }
  if (difference == expected.size() && held.size() != expected.size()) difference = 1;
  if (difference == 4) {
    // A good frame all the same: acknowledged, so the controller does not
    // send it again.
    sendAck();
    LogDebug("Packet failed to be sent to the RF domain");
    return kAckRefused;
  }
  if (difference != expected.size()) {
    LogDebug("Expected ACK sequence does not match received.");
    sendNak();
    return kAckMismatch;
  }
  sendAck();
  LogDebug("Successful ACK !");
  return kAckOk;
}

void cZWLink::Input(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  staleCount_ = pending_.size() - pendingAt_;
  Deliver();
}

void cZWLink::Deliver() {
  if (delivering_ || waitDepth_ > 0) return;
  delivering_ = true;
  for (;;) {
    std::uint8_t byte = 0;
    if (NextPending(byte)) {
      Receive(byte);
      continue;
    }
    if (!SendNextDeferred()) break;
  }
  delivering_ = false;
}

void cZWLink::ZWInit() { ::ZWInit(fd_, kFlushWait, kSendBufferSize); }

}  // namespace zw
