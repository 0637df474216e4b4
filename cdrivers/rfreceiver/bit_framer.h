// The receiver's stream is a series of radio frames, each a bit-count byte
// followed by as many bytes as hold that many bits. The framer cuts them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The bit count is 7 bits wide: at most 127 bits, 16 bytes.
inline constexpr std::size_t kMaxFrameBytes = 16;

struct RadioFrame {
  // The bit-count byte without its top bit.
  std::uint8_t bitCount = 0;
  std::array<std::uint8_t, kMaxFrameBytes> bytes{};
  std::size_t length = 0;

  std::span<const std::uint8_t> Bytes() const { return {bytes.data(), length}; }
  // Frame byte `index`; 0 past the bytes the frame holds, so a short frame
  // is classified on the bytes it has.
  std::uint8_t operator[](std::size_t index) const { return index < length ? bytes[index] : 0; }
};

// Bytes that hold `bitCountByte & 0x7F` bits.
constexpr std::size_t FrameBytesFor(std::uint8_t bitCountByte) { return ((bitCountByte & 0x7F) + 7u) / 8u; }
static_assert(FrameBytesFor(0xFF) == kMaxFrameBytes, "a frame never outgrows its buffer");

class cBitFramer {
 public:
  // Takes one byte of the stream; answers true when it completed a frame,
  // which Frame() then holds until the next byte.
  bool Add(std::uint8_t byte);
  const RadioFrame& Frame() const { return frame_; }
  // The next byte is a bit-count byte; a frame begun is dropped.
  void Reset() { expected_ = 0; }
  // Bytes of the current frame still to come (0: waiting for a bit count).
  std::size_t Expected() const { return expected_; }

 private:
  RadioFrame frame_;
  std::size_t expected_ = 0;
};
