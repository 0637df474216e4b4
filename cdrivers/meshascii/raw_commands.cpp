/*
 * Cuts the counted bytes out of a raw-data packet; both commands go through Slice, which limits
 * them to the packet's end.
 */
#include "cdrivers/meshascii/raw_commands.h"

#include <algorithm>

namespace {

constexpr std::size_t kCountMask = 0x3F;

std::size_t CountOf(const HostPacket& packet) { return packet[kHostHouse] & kCountMask; }

std::span<const std::uint8_t> Slice(const HostPacket& packet, std::size_t wanted, std::size_t end) {
  // Without this check the unsigned subtraction below would wrap for a short packet.
  if (end <= kHostUnit) return {};
  return packet.Data(kHostUnit, std::min(wanted, end - kHostUnit));
}

}  // namespace

std::span<const std::uint8_t> RawLineOf(const HostPacket& packet) {
  return Slice(packet, CountOf(packet) + 2, packet.length);
}

std::span<const std::uint8_t> SimulatedInputOf(const HostPacket& packet) {
  std::size_t end = packet.length;
  // Dropped before slicing, so even a large count cannot reach it.
  if (end > 0 && packet[end - 1] == '\r') --end;
  return Slice(packet, CountOf(packet) + 1, end);
}
