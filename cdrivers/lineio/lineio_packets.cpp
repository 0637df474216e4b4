#include "cdrivers/lineio/lineio_packets.h"

namespace {

constexpr std::size_t kDataPacketHeader = 10;

int NibbleOf(std::uint8_t character) {
  return character > '9' ? character - 55 : character & 0x0F;
}

}  // namespace

std::string BuildDataPacket(std::span<const std::uint8_t> frame, std::uint8_t transactionId) {
  const auto count = static_cast<std::uint8_t>(frame.size());
  std::string packet;
  packet.reserve(kDataPacketHeader + frame.size());
  packet += 'D';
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

std::vector<std::uint8_t> HexPairsToBytes(std::span<const std::uint8_t> characters) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(characters.size() / 2);
  for (std::size_t i = 0; i + 1 < characters.size(); i += 2) {
    const int value = NibbleOf(characters[i]) * 16 + NibbleOf(characters[i + 1]);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  }
  return bytes;
}

std::span<const std::uint8_t> RawDataOf(const HostPacket& packet) {
  return packet.Data(kHostUnit, packet[kHostHouse]);
}

std::span<const std::uint8_t> SimulatedInputOf(const HostPacket& packet) {
  return packet.Data(kHostUnit, packet[kHostHouse] & 0x3F);
}
