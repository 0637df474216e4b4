// Feeds arbitrary bytes as the host stream of a C driver: the stream is cut
// into packets in pieces of changing size, each packet is checked against
// the same stream cut in one go, and dispatched into the generic line
// driver's CCM handling and send routine (its device and host link are
// closed, so what it writes goes nowhere).
//
// The first input byte picks the sizes of the pieces; the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdrivers/common/host_packet_assembler.h"
#include "cdrivers/common/skeleton.h"
#include "cdrivers/lineio/lineio_driver.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Cut {
  std::vector<std::vector<std::uint8_t>> packets;
  bool refused = false;
};

// Cuts `bytes` in pieces of `piece` bytes (0: all at once).
Cut CutStream(const std::uint8_t* bytes, std::size_t size, std::size_t piece, std::size_t longest) {
  Cut cut;
  HostPacketAssembler assembler(longest);
  std::size_t at = 0;
  while (at < size && !cut.refused) {
    const std::size_t end = piece == 0 ? size : std::min(size, at + piece);
    while (at < end) {
      std::size_t taken = 0;
      const HostRead outcome = assembler.Add(bytes + at, end - at, taken);
      Require(taken > 0 || outcome == HostRead::kBadLength || outcome == HostRead::kPacket);
      at += taken;
      if (outcome == HostRead::kBadLength) {
        cut.refused = true;
        break;
      }
      if (outcome == HostRead::kPacket) {
        const HostPacket& packet = assembler.Packet();
        Require(packet.length == packet.bytes[kHostLength]);
        Require(packet.length >= kHostPacketHeaderSize && packet.length <= longest);
        for (std::size_t i = packet.length; i < packet.bytes.size(); ++i) Require(packet.bytes[i] == 0);
        cut.packets.emplace_back(packet.bytes.begin(), packet.bytes.begin() + packet.length);
      }
    }
  }
  return cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  UseDriverProfile(kLineioProfile);
  const std::size_t piece = data[0] % 17;
  const std::size_t longest = kLineioProfile.longestHostPacket;
  const Cut whole = CutStream(data + 1, size - 1, 0, longest);
  const Cut pieces = CutStream(data + 1, size - 1, piece, longest);
  Require(whole.packets == pieces.packets);
  Require(whole.refused == pieces.refused);

  static cLineioDriver driver;
  driver.Initialise();
  PCT.debugMode = 0;
  for (const auto& bytes : pieces.packets) {
    HostPacket packet;
    std::copy(bytes.begin(), bytes.end(), packet.bytes.begin());
    packet.length = bytes.size();
    // "Q" ends the program by design.
    if (packet.IsCCM() && packet.Command() == 'Q') continue;
    const std::size_t echoed = packet.Echo().size();
    Require(echoed <= packet.length);
    DispatchHostPacket(driver, packet);
  }
  return 0;
}
