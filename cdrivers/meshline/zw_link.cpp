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

int cZWLink::GenSend(const ZWFrame& frame) {
  debugVal = frame.Checksum();
  if (PCT.monitorMode != 0) return 0;
  LogDebug("Generic Send Packet.");
  HexDump(frame.Bytes());
  if (SendWithRetransmission(frame.Bytes()) == kWriteFailed) return -1;
  if (sent_) sent_();
  return 0;
}

cZWLink::ByteRead cZWLink::ReadByte(std::uint8_t& byte, WaitEnd end) {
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
    const ssize_t got = read(fd_, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // A failed read (a serial adapter that went away) ends the stream too.
    if (got <= 0) return ByteRead::kClosed;
    // A byte that comes after the frame's time starts afresh.
    ExpireFrame();
    return ByteRead::kByte;
  }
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
  const bool atOnce = handledAtOnce_ && handledAtOnce_(frame);
  if (!atOnce && frameCount_ >= kMaxWaitingFrames) {
    // Acknowledged, it would be lost; unacknowledged, the controller sends
    // it again.
    LogMessage("Too many frames waiting to be handled; one left unacknowledged for the controller to send again.",
               kLogError);
    HexDump(frame);
    return;
  }
  sendAck();
  LogDebug("ACK'd good checksum in received packet.");
  if (!atOnce) {
    Queue(frame);
    return;
  }
  // A copy: the frame's bytes live in the receiver.
  WaitingFrame copy;
  copy.size = std::min(frame.size(), copy.bytes.size());
  std::copy_n(frame.begin(), copy.size, copy.bytes.begin());
  if (handler_) handler_(std::span<const std::uint8_t>(copy.bytes.data(), copy.size));
}

void cZWLink::Queue(std::span<const std::uint8_t> frame) {
  WaitingFrame& slot = frames_[(firstFrame_ + frameCount_) % kMaxWaitingFrames];
  slot.size = std::min(frame.size(), slot.bytes.size());
  std::copy_n(frame.begin(), slot.size, slot.bytes.begin());
  ++frameCount_;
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
  while (NextPending(byte)) Receive(byte);
}

bool cZWLink::NextPending(std::uint8_t& byte) {
  if (pendingAt_ >= pending_.size()) return false;
  byte = pending_[pendingAt_++];
  if (pendingAt_ == pending_.size()) {
    pending_.clear();
    pendingAt_ = 0;
  }
  return true;
}

int cZWLink::WaitForAck(std::chrono::milliseconds timeout) {
  ReceivePending();
  // One deadline for the whole wait: the frames the controller sends
  // meanwhile do not make it longer.
  const WaitEnd end = WaitEnd::clock::now() + timeout;
  for (;;) {
    std::uint8_t byte = 0;
    const ByteRead outcome = ReadByte(byte, end);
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
  ReceivePending();
  const WaitEnd end = WaitEnd::clock::now() + span;
  for (;;) {
    std::uint8_t byte = 0;
    const ByteRead outcome = ReadByte(byte, end);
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
  using Event = cZWReceiver::Event;
  ReceivePending();
  // One deadline for the whole wait: reports the controller keeps sending
  // meanwhile do not make it longer.
  const WaitEnd end = WaitEnd::clock::now() + ackTimeout_;
  for (;;) {
    std::uint8_t byte = 0;
    const ByteRead outcome = ReadByte(byte, end);
    if (outcome != ByteRead::kByte) return ReadFailureResult(outcome);
    if (!receiver_.InFrame() && byte != kSOF) {
      HexDump(&byte, 1);
      LogDebug("Expected ACK sequence does not match received.");
      sendNak();
      return kAckMismatch;
    }
    const Event event = receiver_.Feed(byte, Now());
    if (event == Event::kNone) continue;
    if (event == Event::kBadLength) {
      LogDebug("Frame length " + std::to_string(receiver_.RefusedLen()) + " out of range, frame dropped.");
      continue;
    }
    const std::span<const std::uint8_t> held = receiver_.Held();
    HexDump(held);
    if (event == Event::kBadChecksum) {
      debugVal = receiver_.LastCheck();
      LogDebug("Expected ACK sequence does not match received.");
      sendNak();
      return kAckMismatch;
    }
    const cRxFrame frame(held);
    const bool isTheResponse = expected.size() >= 4 && frame.Type() == expected[2] &&
                               frame.Function() == expected[3];
    if (!isTheResponse) {
      // A frame of the controller's own, sent before its response.
      Take(held);
      continue;
    }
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
}

void cZWLink::Input(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  Deliver();
}

void cZWLink::Deliver() {
  if (delivering_) return;
  delivering_ = true;
  for (;;) {
    if (frameCount_ == 0) {
      std::uint8_t byte = 0;
      if (!NextPending(byte)) break;
      Receive(byte);
      continue;
    }
    // A copy: the handler's own waits may queue frames into the ring.
    const WaitingFrame frame = frames_[firstFrame_];
    firstFrame_ = (firstFrame_ + 1) % kMaxWaitingFrames;
    --frameCount_;
    if (handler_) handler_(std::span<const std::uint8_t>(frame.bytes.data(), frame.size));
  }
  delivering_ = false;
}

void cZWLink::ZWInit() { ::ZWInit(fd_, kFlushWait, kSendBufferSize); }

}  // namespace zw
