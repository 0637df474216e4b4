// The receiver answers each mode command with one byte, in the order the
// commands went: the command's mode byte, or 0x41 on some firmware. It
// answers only once it has sent what it had queued or under way, so whole
// frames may come first, and the answer then falls between two frames,
// where a bit-count byte would stand. This keeps the answers still awaited
// and tells such a byte apart from a bit count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cdrivers/rfreceiver/bit_framer.h"

// What the receiver can have queued or under way when a command reaches it:
// four of the longest frames. An answer that has not come within these
// bytes after the last command never comes, and the bytes after them are
// frames whatever their bit count.
inline constexpr std::size_t kModeAnswerWithinBytes = 4 * (1 + kMaxFrameBytes);

class cModeAnswers {
 public:
  // Commands sent faster than the receiver answers; past these the oldest
  // is no longer awaited (its answer is the same kind of byte, so a later
  // command's answer stands for it).
  static constexpr std::size_t kMostAwaited = 4;

  // A mode command for `mode` went to the receiver.
  void Expect(std::uint8_t mode);
  // Takes the next byte from the receiver; `atFrameStart` when the framer
  // waits for a bit count. Answers true when the byte is the answer to an
  // awaited command: that command, and any sent before it that the receiver
  // left unanswered, are then no longer awaited.
  bool Take(std::uint8_t byte, bool atFrameStart);
  // Nothing is awaited any more: after a quiet second the receiver has
  // answered or never will.
  void Forget() { count_ = 0; }
  bool Awaiting() const { return count_ != 0; }

 private:
  std::array<std::uint8_t, kMostAwaited> modes_{};
  std::size_t count_ = 0;
  std::size_t bytesSinceCommand_ = 0;
};
