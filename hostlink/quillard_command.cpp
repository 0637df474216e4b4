#include "hostlink/quillard_command.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>

#include "hostlink/packet_dialect.h"
#include "runtime/text.h"

namespace {

// An address byte that was never set goes out as 0x80.
const std::string kUnsetAddress(1, '\x80');

// Bytes 3 onward of a common packet are padded with blanks to this length
// (so no common packet is shorter than 16 bytes).
constexpr size_t kMinCommonBody = 13;
// Header, length byte and closing carriage return around the body.
constexpr size_t kCommonFrameBytes = 3;

// Key/value form: "J", two length bytes, flags byte; each entry is a
// four-byte key, a two-byte value length and the value.
constexpr size_t kMultiHeadBytes = 4;
constexpr size_t kKeyBytes = 4;
constexpr size_t kEntryHeadBytes = kKeyBytes + 2;
constexpr int kLittleEndianLengthsFlag = 128;

// A log packet whose third byte is above this has no level byte.
constexpr int kHighestLogLevel = 4;
// The level byte 76 stands for 0.
constexpr int kLevelMeaningZero = 76;

// Low-battery marks: command bytes whose lowest bit is set by a sensor with a
// low battery, mapped to the plain command.
struct LowBatteryMark {
  unsigned char marked;
  unsigned char plain;
};
constexpr LowBatteryMark kLowBatteryMarks[] = {
    {0x05, 0x04},  // DIM
    {0x55, 0x54},  // "U" -> "T"
    {0x01, 0x00},  // All Lights On -> All Units Off
    {0x51, 0x50},  // "Q" (quit) -> "P" (ping)
};

// One-byte fields are written modulo 256; the conversion through unsigned
// makes that well defined for negative numbers too (-1 -> 255).
char ByteOf(long long value) { return static_cast<char>(static_cast<unsigned long long>(value) & 0xFFu); }

// Byte `position` (from 1) of the packet as a one-byte text; empty when the
// packet is shorter.
std::string FieldAt(const std::string& packet, size_t position) {
  if (position == 0 || position > packet.size()) return {};
  return packet.substr(position - 1, 1);
}

// Value 0..255 of byte `position` (from 1); 0 when the packet is shorter.
int ValueAt(const std::string& packet, size_t position) {
  if (position == 0 || position > packet.size()) return 0;
  return static_cast<unsigned char>(packet[position - 1]);
}

// The value of hexadecimal text; text that is not hexadecimal gives 0.
double HexValue(const std::string& text) { return rt::Val("&h" + text); }

bool IsAcceptedHeader(const std::string& header) {
  for (const char* accepted : {"X", "Y", "L", "M", "N"}) {
    if (rt::EqualsNoCase(header, accepted)) return true;
  }
  return false;
}

// Keys are always four bytes: shorter keys get leading blanks, longer keys
// keep their last four bytes.
std::string FourByteKey(const std::string& key) {
  if (key.size() >= kKeyBytes) return key.substr(key.size() - kKeyBytes);
  return std::string(kKeyBytes - key.size(), ' ') + key;
}

void AppendUint16(std::string& out, size_t value, bool littleEndian) {
  const char low = ByteOf(static_cast<long long>(value));
  const char high = ByteOf(static_cast<long long>(value >> 8));
  if (littleEndian) {
    out += low;
    out += high;
  } else {
    out += high;
    out += low;
  }
}

size_t ReadUint16(const std::string& in, size_t index, bool littleEndian) {
  const auto first = static_cast<unsigned char>(in[index]);
  const auto second = static_cast<unsigned char>(in[index + 1]);
  return littleEndian ? first | (second << 8) : (first << 8) | second;
}

// The largest cap on value lengths that lets the first `count` values of the
// table fit into `budget` bytes (no cap when they fit as they are).
size_t ValueCap(const std::map<std::string, std::string>& table, size_t count, size_t budget) {
  auto bytesUnder = [&](size_t cap) {
    size_t total = 0, seen = 0;
    for (const auto& entry : table) {
      if (seen++ == count) break;
      total += std::min(entry.second.size(), cap);
    }
    return total;
  };
  size_t low = 0, high = budget;  // bytesUnder(low) always fits
  if (bytesUnder(high) <= budget) return high;
  while (low + 1 < high) {
    const size_t middle = low + (high - low) / 2;
    if (bytesUnder(middle) <= budget) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

// IEEE 754 double, least significant byte first, whatever the machine's order.
void AppendDoubleLittleEndian(std::string& out, double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) {
    out += static_cast<char>(bits & 0xFFu);
    bits >>= 8;
  }
}

}  // namespace

cQuillardCommand::cQuillardCommand() : TimeStamp(std::chrono::system_clock::now()) {}

// ---------------------------------------------------------------------------
// Common form

bool cQuillardCommand::InitFromCommonMessage(const std::string& packet) {
  RawCommonCommand = packet;
  Header = FieldAt(packet, 1);

  if (rt::EqualsNoCase(Header, "E")) {
    Code = FieldAt(packet, 8);
    return false;
  }
  if (!IsAcceptedHeader(Header)) return false;

  // The length byte is kept for diagnostics only; the framing already cut the
  // packet to its length.
  PacketLength = ValueAt(packet, 2);

  if (rt::EqualsNoCase(Header, "L")) {
    LogData = ValueAt(packet, 3);
    if (LogData <= kHighestLogLevel) {
      LogMessage = rt::Mid(packet, 4);
    } else {
      // Some senders leave the level byte out: the text starts at byte 3.
      LogData = kHighestLogLevel;
      LogMessage = rt::Mid(packet, 3);
    }
    return true;
  }

  Version = FieldAt(packet, 3);
  TransactionID = ValueAt(packet, 4);
  InterfaceType = FieldAt(packet, 5);
  UnitClass = FieldAt(packet, 6);
  Flags = ValueAt(packet, 7);
  ParseFlags();

  Code = FieldAt(packet, 8);
  Command = FieldAt(packet, 9);
  if (Command.size() == 1) {
    for (const auto& mark : kLowBatteryMarks) {
      if (static_cast<unsigned char>(Command[0]) == mark.marked) {
        Command[0] = static_cast<char>(mark.plain);
        LowBattery = true;
        break;
      }
    }
  }

  Address1 = FieldAt(packet, 10);
  Address2 = FieldAt(packet, 11);
  level = ValueAt(packet, 12);
  if (level == kLevelMeaningZero) level = 0;
  param1 = ValueAt(packet, 13);
  param2 = ValueAt(packet, 14);

  if (rt::EqualsNoCase(Header, "M")) rawAnalog16 = static_cast<int>(HexValue(rt::Mid(packet, 13, 4)));
  return true;
}

std::string cQuillardCommand::WriteCommonForm() {
  if (Version.empty()) Version = "a";
  if (TransactionID == 0) TransactionID = 64;
  if (InterfaceType.empty()) InterfaceType = "L";
  if (UnitClass.empty()) UnitClass = "X";
  if (Code.empty()) Code = "0";
  if (Address1.empty()) Address1 = kUnsetAddress;
  if (Address2.empty()) Address2 = kUnsetAddress;
  if (Header.empty()) Header = "X";

  std::string body = Version;
  body += ByteOf(TransactionID);
  body += InterfaceType;
  body += UnitClass;
  body += ByteOf(Flags);
  body += Code;
  body += Command;
  body += Address1;
  body += Address2;

  if (rt::EqualsNoCase(Command, "Z") && CurrentPacketDialect().writesMeasurementTail) {
    AppendDoubleLittleEndian(body, DoubleMeasurement);
  } else {
    if (rt::EqualsNoCase(Command, "A")) {
      body += ByteOf(level);
      body += analog0 + analog1 + analog2 + analog3;
    } else if (!rt::EqualsNoCase(Command, "X")) {
      // Raw data ("X") has no tail: the data stands in Address2.
      body += ByteOf(level);
      body += ByteOf(param1);
      body += ByteOf(param2);
    }
    if (body.size() < kMinCommonBody) body.append(kMinCommonBody - body.size(), ' ');
  }

  // The length byte counts the whole packet, so the packet must stay within
  // 255 bytes; the carriage return always stays the last byte.
  constexpr size_t kMaxBody = kMaxCommonPacketBytes - kCommonFrameBytes;
  if (body.size() > kMaxBody) {
    body.resize(kMaxBody);
    Clipped = true;
  }

  std::string packet;
  packet.reserve(body.size() + kCommonFrameBytes);
  packet += Header.front();  // the header is one letter; the length byte counts one
  packet += ByteOf(static_cast<long long>(body.size() + kCommonFrameBytes));
  packet += body;
  packet += '\r';
  PacketLength = static_cast<int>(packet.size());
  return packet;
}

std::string cQuillardCommand::GetRawCommand() {
  if (isMultiPacket && MultiDict) return GetRawMultipacket();
  return WriteCommonForm();
}

// ---------------------------------------------------------------------------
// Flags, address and data

void cQuillardCommand::SetFlag(const std::string& bits) {
  Flags ^= rt::IntVal(bits);
  ParseFlags();
}

void cQuillardCommand::ParseFlags() {
  fDoTransmit = (Flags & 128) != 0;
  fCCM = (Flags & 64) != 0;
  fAddressOnly = (Flags & 32) != 0;
  fCommandOnly = (Flags & 16) != 0;
  fWireless = (Flags & 8) != 0;
  fPassThrough = (Flags & 4) != 0;
  fStacked = (Flags & 2) != 0;
}

void cQuillardCommand::SetHouseCode(const std::string& letter) {
  if (letter.size() != 1) return;
  const char house = rt::Upper(letter)[0];
  if (house < 'A' || house > 'P') return;
  static const char kHexDigits[] = "0123456789ABCDEF";
  Address1 = std::string(1, kHexDigits[house - 'A']);
}

std::string cQuillardCommand::GetHouseCode() const {
  const double code = HexValue(Address1);
  // House codes are one hexadecimal digit; a value past the byte range has no
  // letter at all.
  if (code > 255 - 'A') return "?";
  return std::string(1, static_cast<char>('A' + static_cast<int>(code)));
}

void cQuillardCommand::SetUnitCode(int unit) {
  // Computed in 64 bits so that the smallest int cannot overflow; units below
  // 1 come out as 32-bit two's complement ("FFFFFFFF" for unit 0).
  const auto code = static_cast<std::uint32_t>(static_cast<long long>(unit) - 1);
  char text[9];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(code));
  Address2 = text;
}

std::string cQuillardCommand::GetUnitCode() const { return rt::Str(HexValue(Address2) + 1); }

void cQuillardCommand::SetRawData(const std::string& data) {
  const std::string kept = data.substr(0, kMaxRawDataBytes);
  if (kept.size() < data.size()) Clipped = true;
  Address1 = std::string(1, ByteOf(static_cast<long long>(kept.size())));
  Address2 = kept;
}

std::string cQuillardCommand::GetSendRawData() const {
  // The count byte comes from the sender; never trust it beyond the packet.
  return rt::Mid(RawCommonCommand, 11, ValueAt(RawCommonCommand, 10));
}

// ---------------------------------------------------------------------------
// Key/value form

std::string cQuillardCommand::GetMulti(const std::string& key) const {
  if (!MultiDict) return {};
  const auto found = MultiDict->find(FourByteKey(key));
  return found == MultiDict->end() ? std::string() : found->second;
}

bool cQuillardCommand::HasKey(const std::string& key) const {
  return MultiDict && MultiDict->contains(FourByteKey(key));
}

std::vector<std::string> cQuillardCommand::GetKeys() const {
  std::vector<std::string> keys;
  if (!MultiDict) return keys;
  keys.reserve(MultiDict->size());
  for (const auto& entry : *MultiDict) keys.push_back(entry.first);
  return keys;
}

void cQuillardCommand::SetMulti(const std::string& key, const std::string& value) {
  isMultiPacket = true;
  if (!MultiDict) MultiDict.emplace();
  (*MultiDict)[FourByteKey(key)] = value;
}

std::string cQuillardCommand::GetRawMultipacket() {
  if (!MultiDict) return WriteCommonForm();

  const PacketDialect& dialect = CurrentPacketDialect();
  std::string packet;
  packet += dialect.keyValueHeader;
  packet.append(2, '\0');  // the length, filled in at the end
  packet += ByteOf(kLittleEndianLengthsFlag);

  // The whole packet must fit the 16-bit length field. When it would not,
  // trailing entries are dropped only if even the keys alone do not fit; then
  // the longest values are cut to one common cap, so short values such as the
  // command name reach the host whole.
  const size_t entryCount = std::min(MultiDict->size(), (kMaxMultiPacketBytes - kMultiHeadBytes) / kEntryHeadBytes);
  if (entryCount < MultiDict->size()) Clipped = true;
  const size_t valueBudget = kMaxMultiPacketBytes - kMultiHeadBytes - entryCount * kEntryHeadBytes;
  const size_t cap = ValueCap(*MultiDict, entryCount, valueBudget);

  size_t written = 0;
  for (const auto& [key, value] : *MultiDict) {
    if (written++ == entryCount) break;
    const size_t kept = std::min(value.size(), cap);
    if (kept < value.size()) Clipped = true;
    packet += FourByteKey(key);
    AppendUint16(packet, kept, /*littleEndian=*/true);
    packet.append(value, 0, kept);
  }

  // The packet length is little-endian in every dialect.
  packet[1] = ByteOf(static_cast<long long>(packet.size()));
  packet[2] = ByteOf(static_cast<long long>(packet.size() >> 8));
  PacketLength = static_cast<int>(packet.size());
  return packet;
}

bool cQuillardCommand::initFromMultiPacket(const std::string& packet) {
  isMultiPacket = true;
  RawCommonCommand = packet;
  MultiFlags = ValueAt(packet, 4);
  LittleEndian = (MultiFlags & kLittleEndianLengthsFlag) != 0;

  MultiDict.emplace();
  size_t at = kMultiHeadBytes;
  while (at < packet.size()) {
    const size_t left = packet.size() - at;
    if (left < kEntryHeadBytes) {
      TruncatedEntry = true;  // a partial key or value length
      break;
    }
    const size_t count = ReadUint16(packet, at + kKeyBytes, LittleEndian);
    if (left - kEntryHeadBytes < count) {
      TruncatedEntry = true;  // fewer value bytes than the length says
      break;
    }
    (*MultiDict)[packet.substr(at, kKeyBytes)] = packet.substr(at + kEntryHeadBytes, count);
    at += kEntryHeadBytes + count;
  }
  return true;
}

cQuillardCommand cQuillardCommand::MakeAck() const {
  cQuillardCommand ack;
  ack.SetMulti("mcmd", "ACK");
  ack.SetMulti("PkID", GetMulti("PkID"));
  return ack;
}
