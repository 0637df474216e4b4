// Cuts host packets off the host stream across as many turns of the loop
// as their bytes take to arrive: a packet that comes in pieces waits in the
// assembler while the loop goes on serving the device, and is handed on
// once its last byte is in. Nothing past the end of the current packet is
// taken from the stream, so the next packet makes the host ready again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/host_link.h"
#include "cdrivers/common/host_packet.h"

class HostPacketAssembler {
 public:
  explicit HostPacketAssembler(std::size_t longest) : longest_(longest) {}

  // Bytes the current packet still needs before the next step can be
  // judged: the rest of the header, then the rest of the announced length.
  std::size_t Wanted() const;
  // Takes up to Wanted() bytes; answers kPacket once the packet is whole
  // (Packet() holds it until the next Add), kBadLength for a length byte
  // that is refused, and kPartial otherwise. Answers how many bytes it took.
  HostRead Add(const std::uint8_t* bytes, std::size_t count, std::size_t& taken);

  // Reads from `fd`, which poll found readable: one read, then more only
  // while bytes are waiting and the packet is not whole. kClosed and kFailed
  // come from the stream (errno holds the failure).
  HostRead ReadFrom(int fd);

  HostPacket& Packet() { return packet_; }
  // Bytes of the stream taken so far, over every packet: where in the
  // stream the assembler stands.
  std::uint64_t Consumed() const { return consumed_; }
  // Some bytes of a packet are in, but not all.
  bool HasPartialPacket() const { return have_ > 0 && !whole_; }

 private:
  std::size_t longest_;
  HostPacket packet_;
  std::size_t have_ = 0;
  bool whole_ = false;
  std::uint64_t consumed_ = 0;
};
