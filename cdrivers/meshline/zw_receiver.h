// The byte-wise receiver of controller frames: bytes go in one at a time and
// come out as whole frames, with the checksum judged.
//
// A frame must be whole within kFrameTimeout of its SOF. A controller that
// stops half-way through a frame (or bytes lost on the line) would
// otherwise leave the receiver counting: the next ACK and response meant
// for the driver would be taken as the rest of that frame. A frame past its
// time is given up without a NAK, as a controller does.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zw {

class cZWReceiver {
 public:
  using Clock = std::chrono::steady_clock;

  enum class State { kWaitingForSof, kWaitingForLen, kCounting };

  enum class Event {
    kNone,          // the byte was taken; the frame goes on
    kFrame,         // a whole frame with a good checksum is in Held()
    kBadChecksum,   // a whole frame whose checksum is wrong is in Held()
    kCancel,        // a CAN outside a frame (in Held())
    kStrayByte,     // any other byte outside a frame (in Held())
    kBadLength,     // a LEN of 0 or of 0x80 and above: the frame is dropped
  };

  // LEN counts the bytes after it; a frame of LEN 0x7F is the longest.
  static constexpr std::uint8_t kLongestLen = 0x7F;
  static constexpr std::size_t kBufferSize = 256;
  // How long a frame may take from its SOF to its last byte.
  static constexpr std::chrono::milliseconds kFrameTimeout{1500};

  // `now` is when the byte came; an SOF that starts a frame starts its time.
  Event Feed(std::uint8_t byte, Clock::time_point now);

  // Gives up the frame in progress when more than kFrameTimeout has passed
  // since its SOF; true when it did (its bytes are then in Held()).
  bool Expire(Clock::time_point now);
  // How long the frame in progress has left before Expire gives it up
  // (just past kFrameTimeout after its SOF); zero when none is in progress.
  Clock::duration TimeLeft(Clock::time_point now) const;

  // The bytes of the frame (or byte) that the last Feed completed or
  // dropped; empty while a frame is in progress.
  std::span<const std::uint8_t> Held() const;
  // The value the checksum check gave for the last whole frame (0 = good).
  std::uint8_t LastCheck() const { return lastCheck_; }
  // The LEN that the last kBadLength refused.
  std::uint8_t RefusedLen() const { return refusedLen_; }

  State CurrentState() const { return state_; }
  // True while bytes of a frame have been taken and more are to come.
  bool InFrame() const { return state_ != State::kWaitingForSof; }

  // An SOF taken by an acknowledgement wait at `now` starts the next frame.
  void StartWithSof(Clock::time_point now);
  void Reset();

 private:
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t count_ = 0;
  int remaining_ = 0;
  State state_ = State::kWaitingForSof;
  Clock::time_point sofAt_{};
  // The last Feed ended a frame or dropped a byte (or Expire gave a frame
  // up): the next one starts over.
  bool done_ = false;
  std::uint8_t lastCheck_ = 0;
  std::uint8_t refusedLen_ = 0;
};

}  // namespace zw
