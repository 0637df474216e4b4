#include "cdrivers/meshline/zw_receiver.h"

#include <algorithm>

#include "cdrivers/meshline/zw_frame.h"

namespace zw {

void cZWReceiver::Reset() {
  count_ = 0;
  remaining_ = 0;
  state_ = State::kWaitingForSof;
  done_ = false;
}

void cZWReceiver::StartWithSof(Clock::time_point now) {
  Reset();
  buffer_[0] = kSOF;
  count_ = 1;
  state_ = State::kWaitingForLen;
  sofAt_ = now;
}

bool cZWReceiver::Expire(Clock::time_point now) {
  if (!InFrame() || now - sofAt_ <= kFrameTimeout) return false;
  state_ = State::kWaitingForSof;
  done_ = true;
  return true;
}

cZWReceiver::Clock::duration cZWReceiver::TimeLeft(Clock::time_point now) const {
  if (!InFrame()) return Clock::duration::zero();
  // Expire gives up a frame only once more than kFrameTimeout has passed.
  const Clock::duration left = sofAt_ + kFrameTimeout + std::chrono::milliseconds(1) - now;
  return std::max(left, Clock::duration::zero());
}

std::span<const std::uint8_t> cZWReceiver::Held() const {
  if (!done_) return {};
  return std::span<const std::uint8_t>(buffer_.data(), count_);
}

cZWReceiver::Event cZWReceiver::Feed(std::uint8_t byte, Clock::time_point now) {
  if (done_) Reset();
  buffer_[count_++] = byte;
  switch (state_) {
    case State::kWaitingForSof:
      if (byte == kSOF) {
        state_ = State::kWaitingForLen;
        sofAt_ = now;
        return Event::kNone;
      }
      done_ = true;
      return byte == kCAN ? Event::kCancel : Event::kStrayByte;
    case State::kWaitingForLen:
      // A LEN outside 1..0x7F can never end inside the buffer (or at all,
      // taken as a signed count): the frame is given up at once.
      if (byte == 0 || byte > kLongestLen) {
        refusedLen_ = byte;
        Reset();
        return Event::kBadLength;
      }
      remaining_ = byte;
      state_ = State::kCounting;
      return Event::kNone;
    case State::kCounting:
      if (--remaining_ > 0) return Event::kNone;
      lastCheck_ = ZWChecksum(std::span<const std::uint8_t>(buffer_.data() + 1, count_ - 1));
      state_ = State::kWaitingForSof;
      done_ = true;
      return lastCheck_ == 0 ? Event::kFrame : Event::kBadChecksum;
  }
  return Event::kNone;
}

}  // namespace zw
