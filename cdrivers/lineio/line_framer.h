// Cuts a device's byte stream into frames for the host: on a terminator
// character, on a maximum length, or on a quiet time (the caller's wait
// decides when the line has been quiet; see QuietTimeout). No frame is ever
// longer than kLongestFrame bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kLongestFrame = 243;

class cLineFramer {
 public:
  // Why a frame is complete after the byte just added.
  enum class Cut {
    kNone,        // the frame goes on
    kTerminator,  // the terminator arrived (terminator mode)
    kLimit,       // the maximum length was reached (maximum-length mode)
    kFull,        // the frame reached kLongestFrame in terminator or
                  // maximum-length mode
    kTooMany,     // the frame reached kLongestFrame with neither mode on
  };

  // Terminator mode with a carriage return; no maximum length, no quiet
  // mode (one quiet second is kept for when it is switched on).
  cLineFramer() = default;

  void SetTerminator(bool on, std::uint8_t terminator);
  // The length comes from a signed byte: 0 switches the mode off; a
  // negative length (a byte of 128 or more) makes every byte a frame.
  void SetMaxLength(std::int8_t length);
  // 0 switches quiet mode off (and the quiet time to 0); any other byte,
  // 128 and above included, is that many seconds.
  void SetQuietSeconds(std::uint8_t seconds);

  // Adds one byte and tells whether the frame is now complete. A complete
  // frame stays in Frame() until Clear().
  Cut Add(std::uint8_t byte);
  std::span<const std::uint8_t> Frame() const { return {buffer_.data(), count_}; }
  std::size_t Count() const { return count_; }
  void Clear() { count_ = 0; }

  // After the line has been quiet: answers whether the bytes waiting are a
  // frame (quiet mode) or are to be dropped (a partial frame).
  bool QuietTimeEndsFrame() const { return quietMode_; }

  bool TerminatorMode() const { return terminatorMode_; }
  std::uint8_t Terminator() const { return terminator_; }
  bool MaxLengthMode() const { return maxLengthMode_; }
  bool QuietMode() const { return quietMode_; }
  unsigned QuietSeconds() const { return quietSeconds_; }

 private:
  std::array<std::uint8_t, kLongestFrame> buffer_{};
  std::size_t count_ = 0;
  bool terminatorMode_ = true;
  std::uint8_t terminator_ = '\r';
  bool maxLengthMode_ = false;
  int maxLength_ = 0;
  bool quietMode_ = false;
  unsigned quietSeconds_ = 1;
};
