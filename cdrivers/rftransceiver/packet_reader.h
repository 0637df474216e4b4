// The transceiver's stream is a series of packets, each a length byte (the
// count of the bytes that follow) and that many bytes, the first of which
// is the packet type. The reader cuts them and refuses lengths that cannot
// be packets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kPacketBufferSize = 32;

struct TransceiverPacket {
  std::array<std::uint8_t, kPacketBufferSize> bytes{};
  std::size_t length = 0;

  std::span<const std::uint8_t> Bytes() const { return {bytes.data(), length}; }
  std::uint8_t Type() const { return (*this)[0]; }
  // Byte at `position` from the type byte on; 0 past the packet.
  std::uint8_t operator[](std::size_t position) const { return position < length ? bytes[position] : 0; }
};

class cPacketReader {
 public:
  enum class Step {
    kMore,        // the byte was taken; no packet complete yet
    kPacket,      // the byte completed a packet (Packet() holds it)
    kEmptyLength, // a length byte of 0: the next byte is a length byte
    kTooLong,     // the length does not fit the buffer: its packet is skipped
    kNoLength,    // a byte with the top bit set where a length was due: dropped
  };

  Step Add(std::uint8_t byte);
  const TransceiverPacket& Packet() const { return packet_; }
  // The length byte of the last packet begun, completed or refused.
  std::uint8_t LengthByte() const { return lengthByte_; }
  // The next byte is a length byte; a packet begun is dropped.
  void Reset() {
    expected_ = 0;
    skipping_ = 0;
  }

 private:
  TransceiverPacket packet_;
  std::uint8_t lengthByte_ = 0;
  std::size_t expected_ = 0;
  // Bytes of a refused packet still to pass by.
  std::size_t skipping_ = 0;
};
