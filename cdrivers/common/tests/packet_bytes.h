// Host packets made from bytes, and bytes read back as text, for tests of
// the C drivers' packet handling.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "cdrivers/common/host_packet.h"

// A packet holding `bytes` as they stand.
inline HostPacket PacketOf(const std::string& bytes) {
  HostPacket packet;
  std::copy(bytes.begin(), bytes.end(), packet.bytes.begin());
  packet.length = bytes.size();
  return packet;
}

// A CCM packet with the letter in byte 8 and `body` from byte 9 on; its
// length byte counts the whole packet.
inline HostPacket Ccm(char letter, const std::string& body) {
  std::string bytes = std::string("X?a0Lx\x40" "0", 8) + letter + body;
  bytes[1] = static_cast<char>(bytes.size());
  return PacketOf(bytes);
}

inline std::string AsText(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }
