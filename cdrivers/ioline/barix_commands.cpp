/*
 * Turns host packets into carriage-return-ended text lines for the device. BuildBarixLine checks
 * each field for length and separators before it joins them, and answers a refusal text instead of
 * a line when a check fails. RawBarixLine passes the host's characters on without those checks.
 */
#include "cdrivers/ioline/barix_commands.h"

#include <string_view>

namespace {

constexpr std::size_t kIoNumberOffset = 9;
constexpr std::size_t kIoNumberLength = 5;
constexpr std::size_t kValueLengthOffset = 14;
constexpr std::size_t kValueOffset = 15;
constexpr std::uint8_t kValueLengthMask = 0x0F;
constexpr std::size_t kRawLengthOffset = 9;
constexpr std::size_t kRawDataOffset = 10;
constexpr std::uint8_t kRawLengthMask = 0x3F;

BarixLine Refuse(const char* why) { return BarixLine{"", why}; }

// A field that would end the line early or add a field of its own.
bool SplitsTheLine(std::string_view field) {
  return field.find_first_of("\r\n,") != std::string_view::npos;
}

// The result can be shorter than `count`, so a caller that needs the whole field compares the
// sizes.
std::string_view Field(const HostPacket& packet, std::size_t offset, std::size_t count) {
  const auto bytes = packet.Data(offset, count);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

BarixLine BuildBarixLine(const HostPacket& packet) {
  const char command = static_cast<char>(packet.Command());
  if (command != 'C' && command != 'G') return Refuse("Improper command received from the UM");
  const std::string_view ioNumber = Field(packet, kIoNumberOffset, kIoNumberLength);
  if (ioNumber.size() < kIoNumberLength || SplitsTheLine(ioNumber)) {
    return Refuse("Improper I/O number from the UM, nothing sent.");
  }
  // Returns before the value checks, because a getio packet may end after byte 13.
  if (command == 'G') return BarixLine{"getio," + std::string(ioNumber) + "\r"};

  if (packet.length <= kValueLengthOffset) return Refuse("Improper value from the UM, nothing sent.");
  // The mask accepts the length as a number or as an ASCII digit: "3" is 0x33 and gives 3. With
  // I/O number "00012" and value "255" the line becomes "setio,00012,255" and a carriage return.
  const std::size_t valueLength = packet[kValueLengthOffset] & kValueLengthMask;
  const std::string_view value = Field(packet, kValueOffset, valueLength);
  if (value.size() < valueLength || SplitsTheLine(value)) {
    return Refuse("Improper value from the UM, nothing sent.");
  }
  return BarixLine{"setio," + std::string(ioNumber) + "," + std::string(value) + "\r"};
}

std::string RawBarixLine(const HostPacket& packet) {
  return std::string(Field(packet, kRawDataOffset, packet[kRawLengthOffset] & kRawLengthMask)) + "\r";
}
