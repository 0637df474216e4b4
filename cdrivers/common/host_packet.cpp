/*
 * Takes bounded views of a received host packet, judges its length byte and builds the small
 * packets a driver writes back. Nothing here does I/O or keeps state, so sending the result is the
 * caller's part.
 */
#include "cdrivers/common/host_packet.h"

#include <algorithm>

// Any length byte fits the packet buffer.
static_assert(kHostPacketMax > 0xFF);

std::span<const std::uint8_t> HostPacket::Data(std::size_t offset, std::size_t count) const {
  const std::size_t held = std::min(length, bytes.size());
  if (offset >= held) return {};
  // Subtracting from `held` keeps a huge `count` from overflowing: with 10 bytes held, offset 9
  // and count 16 give 1 byte.
  return std::span<const std::uint8_t>(bytes).subspan(offset, std::min(count, held - offset));
}

std::span<const std::uint8_t> HostPacket::Echo() const {
  // A length byte of 0x85 echoes 5 bytes. The view points into this packet, so it must be used
  // before the packet is cleared or destroyed.
  return Data(0, (*this)[kHostLength] & 0x7F);
}

HostLengthCheck CheckHostLength(std::uint8_t length, std::size_t longest) {
  if (length < kHostPacketHeaderSize) return HostLengthCheck::kTooShort;
  if (length > longest) return HostLengthCheck::kTooLong;
  return HostLengthCheck::kValid;
}

std::string BuildGreeting(std::string_view tag, std::string_view interfaceName) {
  std::string greeting = "Hello from ";
  greeting += tag;
  greeting += interfaceName.substr(0, 15);
  greeting += '\r';
  return greeting;
}

std::optional<std::string> BuildLogPacket(std::string_view tag, std::string_view text, int level,
                                          std::size_t limit) {
  if (text.size() > limit) return std::nullopt;
  // The 3 stands for letter, length and level: a 4-character tag leaves room for 248 characters of
  // text.
  const std::size_t total = 3 + tag.size() + text.size();
  if (total > 0xFF) return std::nullopt;
  std::string packet;
  packet.reserve(total);
  packet += 'L';
  packet += static_cast<char>(total);
  packet += static_cast<char>(level);
  packet += tag;
  packet += text;
  return packet;
}

std::array<std::uint8_t, 16> BuildErrorPacket(std::uint8_t code) {
  return {'E', 16, 'a', '0', '1', '-', 0x80, code, 'E', '-', '-', '-', '-', '-', '-', 's'};
}
