/*
 * Turns host link bytes into packets and back, and lets tests wait for particular packets. Cutting
 * relies on the length inside each packet; the header byte then picks the key/value, log or common
 * decoder. A length too small to be real ends the stream for good, while bad contents only set the
 * packet's `problem` and decoding goes on with the next one. The stream object keeps every decoded
 * packet next to a taken mark, so each wait hands out a packet that no earlier wait has returned.
 */
#include "tests/support/host_packets.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr char kCarriageReturn = '\r';
// Stands in for an empty address, so that the fields behind it keep their positions.
constexpr unsigned char kUnsetAddress = 0x80;
// Bytes 3 onward of a common packet are padded with blanks to this count.
constexpr size_t kMinimumCommonBody = 13;
constexpr size_t kKeySize = 4;
constexpr size_t kEntryHeadSize = kKeySize + 2;
constexpr size_t kKeyValueHeadSize = 4;
constexpr size_t kLargestCommonPacket = 255;
constexpr size_t kLargestKeyValuePacket = 65535;

// The cast to unsigned char keeps bytes from 0x80 up positive where char is signed. The index is
// not checked; callers make sure it is in range.
unsigned Octet(std::string_view bytes, size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}

bool IsKeyValueHeader(char header) { return header == 'J' || header == 'j'; }

// Keys are padded on the left: "cmd" becomes " cmd". Encoding and lookup both go through here, so
// short names match what is on the wire. A longer key comes back unchanged and finds nothing, as
// decoded keys have exactly four bytes.
std::string PadKey(std::string_view key) {
  std::string padded;
  if (key.size() < kKeySize) padded.assign(kKeySize - key.size(), ' ');
  padded.append(key);
  return padded;
}

// Needs the four head bytes, which CutHostPackets has checked. When an entry is cut short, the
// entries before it stay in the packet and the log fields are not filled in.
void DecodeKeyValue(HostPacket& packet) {
  const std::string& raw = packet.raw;
  packet.kv_flags = static_cast<int>(Octet(raw, 3));
  const bool little_endian = (packet.kv_flags & kKeyValueLittleEndian) != 0;
  size_t at = kKeyValueHeadSize;
  while (at < raw.size()) {
    if (raw.size() - at < kEntryHeadSize) {
      packet.problem = "entry at byte " + std::to_string(at + 1) + " has no room for key and length";
      return;
    }
    std::string key = raw.substr(at, kKeySize);
    const unsigned first = Octet(raw, at + 4);
    const unsigned second = Octet(raw, at + 5);
    // The flag decides the order of value lengths only; the packet's own length is low byte first
    // either way. Bytes 01 02 mean 513 with the flag set and 258 without it.
    const size_t length = little_endian ? (first | second << 8) : (first << 8 | second);
    at += kEntryHeadSize;
    if (raw.size() - at < length) {
      packet.problem = "value of \"" + Printable(key) + "\" announces " + std::to_string(length) +
                       " bytes, " + std::to_string(raw.size() - at) + " left";
      return;
    }
    std::string value = raw.substr(at, length);
    at += length;
    // A repeated key keeps its last value in `keys`, while `entries` holds each occurrence in
    // order. The map must be filled first, since the next line moves the strings away.
    packet.keys[key] = value;
    packet.entries.emplace_back(std::move(key), std::move(value));
  }
  if (packet.Key("mcmd") == "WrtL") {
    const std::string level = packet.Key("Valu");
    int parsed = 0;
    const auto [end, error] = std::from_chars(level.data(), level.data() + level.size(), parsed);
    // The whole value has to be a number. "12x" sets the problem but still leaves level 12; an
    // empty value or one with a leading blank gives level 0.
    if (error != std::errc() || end != level.data() + level.size()) {
      packet.problem = "log level \"" + Printable(level) + "\" is not a number";
    }
    packet.level = parsed;
    packet.text = packet.Key("DATA");
  }
}

// A log packet has at least three bytes, so with no text substr(3) starts right at the end and
// gives an empty string.
void DecodeLog(HostPacket& packet) {
  packet.level = static_cast<int>(Octet(packet.raw, 2));
  packet.text = packet.raw.substr(3);
}

void DecodeCommon(HostPacket& packet) {
  const std::string& raw = packet.raw;
  // Bytes past the end read as 0; `problem` says so below.
  auto byte = [&](size_t position) { return std::max(packet.Byte(position), 0); };
  CommonFields& fields = packet.common;
  fields.version = static_cast<char>(byte(3));
  fields.transaction_id = byte(4);
  fields.interface_type = static_cast<char>(byte(5));
  fields.unit_class = static_cast<char>(byte(6));
  fields.flags = byte(7);
  fields.code = static_cast<char>(byte(8));
  fields.command = static_cast<char>(byte(9));
  // Byte() counts from 1 and substr() from 0: index 9 is position 10, just before address2 at 11
  // and the level at 12. Only one byte is read for each address.
  fields.address1 = raw.size() >= 10 ? raw.substr(9, 1) : "";
  fields.address2 = raw.size() >= 11 ? raw.substr(10, 1) : "";
  fields.level = byte(12);
  fields.param1 = byte(13);
  fields.param2 = byte(14);
  if (raw.size() < 14) {
    packet.problem = "common packet of " + std::to_string(raw.size()) + " bytes ends before its fields do";
  }
}

// `bytes` must be one whole, non-empty packet. Any header that is neither key/value nor 'L' is
// read as a common packet.
HostPacket DecodePacket(std::string_view bytes) {
  HostPacket packet;
  packet.raw.assign(bytes);
  packet.kind = bytes[0];
  if (packet.IsKeyValue()) {
    DecodeKeyValue(packet);
  } else if (packet.kind == 'L') {
    DecodeLog(packet);
  } else {
    DecodeCommon(packet);
  }
  return packet;
}

// 258 is written as 02 01 in little-endian order and as 01 02 otherwise. Higher bits are dropped,
// so callers check the size.
void AppendLength16(std::string& out, size_t value, bool little_endian) {
  const char low = static_cast<char>(value & 0xFF);
  const char high = static_cast<char>(value >> 8 & 0xFF);
  out += little_endian ? low : high;
  out += little_endian ? high : low;
}

char CheckedByte(int value, const char* what) {
  if (value < 0 || value > 255) throw std::invalid_argument(std::string(what) + " must be 0 to 255");
  return static_cast<char>(value);
}

std::string OrUnset(const std::string& address) {
  return address.empty() ? std::string(1, static_cast<char>(kUnsetAddress)) : address;
}

}  // namespace

// An absent key and an empty value both give an empty string; HasKey tells them apart.
std::string HostPacket::Key(std::string_view key) const {
  const auto found = keys.find(PadKey(key));
  return found == keys.end() ? std::string() : found->second;
}

bool HostPacket::HasKey(std::string_view key) const { return keys.count(PadKey(key)) != 0; }

// Positions count from 1, the header being byte 1. Position 0 and positions past the end give -1,
// which no real byte can.
int HostPacket::Byte(size_t position) const {
  if (position == 0 || position > raw.size()) return -1;
  return static_cast<int>(Octet(raw, position - 1));
}

// The byte at index 9, where common packets have address1, is the count, and the data follows it.
// A count larger than what is left gives just the bytes present; the count also keeps padding and
// the carriage return out of the result.
std::string HostPacket::RawData() const {
  if (raw.size() < 10) return "";
  const size_t count = Octet(raw, 9);
  return raw.substr(10, count);
}

// `used` moves past whole packets only, so an incomplete tail stays with the caller until more
// bytes come. On an error it stays at the bad packet, and the packets before it are still
// returned.
HostPacketCut CutHostPackets(std::string_view bytes) {
  HostPacketCut cut;
  while (cut.used < bytes.size()) {
    const std::string_view rest = bytes.substr(cut.used);
    size_t length = 0;
    if (IsKeyValueHeader(rest[0])) {
      if (rest.size() < 3) break;
      // The length covers the whole packet, header and length bytes included, so a packet without
      // entries gives 4.
      length = Octet(rest, 1) | Octet(rest, 2) << 8;
      if (length < kKeyValueHeadSize) {
        cut.error = "key/value packet at offset " + std::to_string(cut.used) + " gives length " +
                    std::to_string(length);
        break;
      }
    } else {
      if (rest.size() < 2) break;
      length = Octet(rest, 1);
      // No packet form is shorter than header, length and one more byte.
      if (length < 3) {
        cut.error = "packet \"" + Printable(rest.substr(0, 1)) + "\" at offset " +
                    std::to_string(cut.used) + " gives length " + std::to_string(length);
        break;
      }
    }
    if (rest.size() < length) break;
    cut.packets.push_back(DecodePacket(rest.substr(0, length)));
    cut.used += length;
  }
  return cut;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto octet = static_cast<unsigned char>(c);
    // Backslashes are doubled so that a literal "\x41" in the data cannot be mistaken for an
    // escaped byte.
    if (c == '\\') {
      out += "\\\\";
    } else if (octet >= 0x20 && octet < 0x7F) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", octet);
      out += escaped;
    }
  }
  return out;
}

std::string Describe(const HostPacket& packet) {
  std::string line;
  if (packet.kind == 'L') {
    line = "log(" + std::to_string(packet.level) + "): " + Printable(packet.text);
  } else if (packet.IsKeyValue()) {
    line = std::string(1, packet.kind);
    // Uses `entries` rather than `keys` to show wire order and repeated keys.
    for (const auto& [key, value] : packet.entries) line += " " + Printable(key) + "=" + Printable(value);
  } else {
    const CommonFields& f = packet.common;
    char flags[8];
    std::snprintf(flags, sizeof flags, "0x%02X", static_cast<unsigned>(f.flags));
    line = Printable(std::string(1, packet.kind)) + " id=" + std::to_string(f.transaction_id) +
           " iface=" + Printable(std::string(1, f.interface_type)) +
           " class=" + Printable(std::string(1, f.unit_class)) + " flags=" + flags +
           " code=" + Printable(std::string(1, f.code)) +
           " command=" + Printable(std::string(1, f.command)) + " address=" + Printable(f.address1) +
           "," + Printable(f.address2) + " level=" + std::to_string(f.level) +
           " params=" + std::to_string(f.param1) + "," + std::to_string(f.param2) + " (" +
           std::to_string(packet.raw.size()) + " bytes)";
  }
  if (!packet.problem.empty()) line += " [" + packet.problem + "]";
  return line;
}

std::string Transcript(const std::vector<HostPacket>& packets) {
  std::string text;
  for (const auto& packet : packets) text += "  " + Describe(packet) + "\n";
  return text;
}

std::string EncodeKeyValue(const std::vector<std::pair<std::string, std::string>>& entries, int flags) {
  const bool little_endian = (flags & kKeyValueLittleEndian) != 0;
  std::string packet = "J";
  // Room for the length, which is known only once all entries are in. One entry with a one-byte
  // value makes 4 + 6 + 1 = 11 bytes, so 0B 00 is filled in at the end.
  packet.append(2, '\0');
  packet += CheckedByte(flags, "flags");
  for (const auto& [key, value] : entries) {
    if (key.size() > kKeySize) throw std::invalid_argument("key longer than four bytes: " + key);
    if (value.size() > kLargestKeyValuePacket) throw std::invalid_argument("value too long for key " + key);
    packet += PadKey(key);
    AppendLength16(packet, value.size(), little_endian);
    packet += value;
  }
  if (packet.size() > kLargestKeyValuePacket) throw std::invalid_argument("key/value packet too long");
  packet[1] = static_cast<char>(packet.size() & 0xFF);
  packet[2] = static_cast<char>(packet.size() >> 8 & 0xFF);
  return packet;
}

std::string EncodeCommon(const CommonFields& fields, char header) {
  std::string body;
  body += fields.version;
  body += CheckedByte(fields.transaction_id, "transaction id");
  body += fields.interface_type;
  body += fields.unit_class;
  body += CheckedByte(fields.flags, "flags");
  body += fields.code;
  body += fields.command;
  body += OrUnset(fields.address1);
  body += OrUnset(fields.address2);
  // With command 'X' the bytes behind address1 are raw data, so level and parameters would land
  // behind that data and are left out.
  if (fields.command != 'X') {
    body += CheckedByte(fields.level, "level");
    body += CheckedByte(fields.param1, "param1");
    body += CheckedByte(fields.param2, "param2");
  }
  // Padding goes in before the carriage return, which has to stay last. With one-byte addresses
  // the 12 field bytes grow to 13, and the packet is 16 bytes long in all.
  if (body.size() < kMinimumCommonBody) body.append(kMinimumCommonBody - body.size(), ' ');
  body += kCarriageReturn;
  const size_t length = body.size() + 2;
  if (length > kLargestCommonPacket) throw std::invalid_argument("common packet longer than 255 bytes");
  std::string packet(1, header);
  packet += static_cast<char>(length);
  packet += body;
  return packet;
}

std::string EncodeCcm(char command) {
  CommonFields fields;
  fields.flags = kFlagCcm;
  fields.command = command;
  return EncodeCommon(fields);
}

// The count travels as address1 and the data as address2, where RawData() looks for them. Eleven
// other bytes surround the data, so EncodeCommon throws for more than 244 bytes. Empty data sends
// the unset address byte with count 0, which reads back as empty.
std::string EncodeCcmRaw(std::string_view data) {
  if (data.size() > 255) throw std::invalid_argument("raw data longer than its count byte allows");
  CommonFields fields;
  fields.flags = kFlagCcm;
  fields.command = 'X';
  fields.address1 = std::string(1, static_cast<char>(data.size()));
  fields.address2 = std::string(data);
  return EncodeCommon(fields);
}

// --- HostPacketStream ---

const std::vector<HostPacket>& HostPacketStream::Pump() {
  host_.Pump();
  DecodeReceived();
  return packets_;
}

void HostPacketStream::DecodeReceived() {
  // After a framing error the next packet's start is unknown, so nothing more is decoded.
  if (!error_.empty()) return;
  HostPacketCut cut = CutHostPackets(host_.Received());
  host_.Consume(cut.used);
  error_ = std::move(cut.error);
  for (HostPacket& packet : cut.packets) {
    packets_.push_back(std::move(packet));
    // `taken_` runs parallel to `packets_`; both must grow together.
    taken_.push_back(false);
  }
}

bool HostPacketStream::NothingMoreCanArrive() const {
  return !error_.empty() || !host_.IsConnected() || host_.PeerClosed();
}

// Gives the oldest match not yet taken. Packets passed over stay available to later calls, and the
// returned one is a copy, so `packets_` remains a full record.
std::optional<HostPacket> HostPacketStream::TakeFirst(const std::function<bool(const HostPacket&)>& match) {
  for (size_t i = 0; i < packets_.size(); ++i) {
    if (!taken_[i] && match(packets_[i])) {
      taken_[i] = true;
      return packets_[i];
    }
  }
  return std::nullopt;
}

std::optional<HostPacket> HostPacketStream::WaitForPacket(const std::function<bool(const HostPacket&)>& match,
                                                          std::chrono::milliseconds timeout) {
  std::optional<HostPacket> found;
  host_.WaitUntil(
      [&] {
        // Decoding and matching come before the check for a closed link, so a packet that arrived
        // just ahead of the close is still found.
        DecodeReceived();
        found = TakeFirst(match);
        return found.has_value() || NothingMoreCanArrive();
      },
      timeout);
  return found;
}

std::optional<HostPacket> HostPacketStream::WaitForLog(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitForPacket(
      [&](const HostPacket& packet) { return packet.IsLog() && packet.text.find(text) != std::string::npos; },
      timeout);
}

std::optional<HostPacket> HostPacketStream::WaitForKey(const std::string& mcmd,
                                                       const std::map<std::string, std::string>& keys,
                                                       std::chrono::milliseconds timeout) {
  return WaitForPacket(
      [&](const HostPacket& packet) {
        // The HasKey tests matter when an expected value is empty, since Key() alone would accept
        // a packet lacking that key. Further keys in the packet are ignored.
        if (!packet.IsKeyValue() || !packet.HasKey("mcmd") || packet.Key("mcmd") != mcmd) return false;
        for (const auto& [key, value] : keys) {
          if (!packet.HasKey(key) || packet.Key(key) != value) return false;
        }
        return true;
      },
      timeout);
}

}  // namespace testsupport
