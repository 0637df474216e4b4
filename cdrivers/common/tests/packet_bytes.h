// Host packets made from bytes, and bytes read back as text, for tests of
// the C drivers' packet handling.
#pragma once

#include <algorithm>
#include <cstddef>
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

// A host packet of `length` bytes as it comes on the host stream: "X", its
// length, blanks with `command` in byte 8, and CR last.
inline std::string HostPacketOfLength(char command, std::size_t length) {
  std::string packet(length, ' ');
  packet[0] = 'X';
  packet[1] = static_cast<char>(length);
  packet[8] = command;
  packet[length - 1] = '\r';
  return packet;
}

inline std::string AsText(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }
