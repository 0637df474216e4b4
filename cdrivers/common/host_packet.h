// The C drivers' form of the host packet and the small packets they write
// back: greeting, log packet ("L") and error packet ("E").
//
// Host to driver, bytes from 0: 0 header letter, 1 total length (the
// closing carriage return included), 2 version, 3 transaction id,
// 4 interface type, 5 unit class, 6 flags, 7 code (the driver's result when
// it echoes the packet), 8 command, 9 house code (raw data: its length),
// 10 unit code (raw data: its first byte), 11 level, 12 and 13 parameters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t kHostPacketMax = 256;
// Header letter and length byte: a packet can never be shorter.
inline constexpr std::size_t kHostPacketHeaderSize = 2;

enum HostPacketByte : std::size_t {
  kHostHeader = 0,
  kHostLength = 1,
  kHostFlags = 6,
  kHostCode = 7,
  kHostCommand = 8,
  kHostHouse = 9,
  kHostUnit = 10,
  kHostLevel = 11,
  kHostParam1 = 12,
  kHostParam2 = 13,
};

inline constexpr std::uint8_t kFlagCCM = 0x40;
inline constexpr std::uint8_t kFlagAddressOnly = 0x20;
inline constexpr std::uint8_t kFlagWireless = 0x08;

// One host packet. The buffer is zero past `length`, so a field the host
// did not send reads as 0 and never as a byte of an earlier packet.
struct HostPacket {
  std::array<std::uint8_t, kHostPacketMax> bytes{};
  std::size_t length = 0;

  void Clear() {
    bytes.fill(0);
    length = 0;
  }
  std::uint8_t operator[](std::size_t index) const { return index < bytes.size() ? bytes[index] : 0; }
  std::uint8_t Flags() const { return (*this)[kHostFlags]; }
  std::uint8_t Command() const { return (*this)[kHostCommand]; }
  bool IsCCM() const { return (Flags() & kFlagCCM) != 0; }
  // Up to `count` bytes from `offset` on, cut to what the packet holds.
  std::span<const std::uint8_t> Data(std::size_t offset, std::size_t count) const;
  // The part of the packet that goes back to the host as its echo: the
  // first (length byte AND 0x7F) bytes, never more than were received.
  std::span<const std::uint8_t> Echo() const;
};

enum class HostLengthCheck { kValid, kTooShort, kTooLong };

// Judges the length byte of a host packet against the driver's longest.
HostLengthCheck CheckHostLength(std::uint8_t length, std::size_t longest);

// "Hello from " + tag + name + carriage return; the name is cut to 15
// characters.
std::string BuildGreeting(std::string_view tag, std::string_view interfaceName);

// "L", total length, level, tag, text; no terminator. Nothing when the text
// is longer than `limit` or the packet would not fit its length byte.
std::optional<std::string> BuildLogPacket(std::string_view tag, std::string_view text, int level,
                                          std::size_t limit);

// "E", 16, "a", "0", "1", "-", 0x80, code, "E", six "-", "s".
std::array<std::uint8_t, 16> BuildErrorPacket(std::uint8_t code);
