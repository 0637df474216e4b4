/*
 * Lays out the data packet for a frame and picks the fields out of host commands. The spans
 * returned for commands are views, valid only while the packet lives.
 */
#include "cdrivers/lineio/lineio_packets.h"

namespace {

constexpr std::size_t kDataPacketHeader = 10;

}  // namespace

std::string BuildDataPacket(std::span<const std::uint8_t> frame, std::uint8_t transactionId) {
  const auto count = static_cast<std::uint8_t>(frame.size());
  std::string packet;
  packet.reserve(kDataPacketHeader + frame.size());
  packet += 'D';
  // The longest frame gives 243 + 10 = 253, which still fits the length byte; above 245 bytes it
  // would wrap.
  packet += static_cast<char>(count + kDataPacketHeader);
  packet += 'a';
  packet += static_cast<char>(transactionId);
  packet += 'D';
  packet += 's';
  packet += static_cast<char>(0x80);
  packet += '0';
  packet += 'D';
  packet += static_cast<char>(count);
  packet.append(reinterpret_cast<const char*>(frame.data()), frame.size());
  return packet;
}

FramingRequest ParseFramingRequest(const HostPacket& packet) {
  FramingRequest request;
  request.terminatorMode = packet[kHostHouse] == '1';
  request.terminator = packet[kHostUnit];
  request.maxLength = static_cast<std::int8_t>(packet[kHostLevel]);
  request.quietSeconds = packet[kHostParam1];
  return request;
}

std::span<const std::uint8_t> RawDataOf(const HostPacket& packet) {
  return packet.Data(kHostUnit, packet[kHostHouse]);
}

std::span<const std::uint8_t> SimulatedInputOf(const HostPacket& packet) {
  // The mask caps the count at 63, so a count byte of 0x46 asks for 6 characters.
  return packet.Data(kHostUnit, packet[kHostHouse] & 0x3F);
}
