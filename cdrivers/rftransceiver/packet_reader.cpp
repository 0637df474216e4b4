#include "cdrivers/rftransceiver/packet_reader.h"

cPacketReader::Step cPacketReader::Add(std::uint8_t byte) {
  if (skipping_ > 0) {
    --skipping_;
    return Step::kMore;
  }
  if (expected_ == 0) {
    lengthByte_ = byte;
    if (byte == 0) return Step::kEmptyLength;
    // Lengths are signed bytes on the wire; a negative one announces nothing.
    if ((byte & 0x80) != 0) return Step::kNoLength;
    if (byte > kPacketBufferSize) {
      // Passing over the announced bytes keeps the reader in step with the
      // transceiver's framing.
      skipping_ = byte;
      return Step::kTooLong;
    }
    packet_ = TransceiverPacket{};
    expected_ = byte;
    return Step::kMore;
  }
  packet_.bytes[packet_.length++] = byte;
  if (packet_.length < expected_) return Step::kMore;
  expected_ = 0;
  return Step::kPacket;
}
