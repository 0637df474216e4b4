// Reads and writes the host link's wire format from the host's side.
//
// Written independently of the drivers' own packet code on purpose: the
// end-to-end tests check the bytes on the wire, not a second copy of the
// driver's logic. Three forms travel on the link:
//   - common packets: header letter, length byte (whole packet), then fields
//     by position (version, transaction id, interface type, unit class,
//     flags, code, command, address bytes, level, parameters);
//   - "L" log packets: "L", length byte (whole packet), level byte, text;
//   - "J" (or "j") key/value packets: header, 16-bit little-endian length
//     of the whole packet, flags byte, then entries of a four-byte key, a
//     16-bit value length (little-endian when flag bit 7 is set, big-endian
//     otherwise) and the value bytes.
// Byte positions in this file count from 1, as the field tables of the
// format do.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/fake_host.h"

namespace testsupport {

// The named fields of a common packet, bytes 3 to 14.
struct CommonFields {
  char version = 'a';
  int transaction_id = 64;
  char interface_type = 'L';
  char unit_class = 'X';
  int flags = 0;
  char code = '0';
  char command = 0;
  // Byte 10, and byte 11 onward (the encoder writes every byte given; the
  // decoder reads byte 11 alone). Empty means "not set": written as 0x80.
  std::string address1;
  std::string address2;
  int level = 0;
  int param1 = 0;
  int param2 = 0;
};

inline constexpr int kFlagCcm = 64;
inline constexpr int kKeyValueLittleEndian = 128;

struct HostPacket {
  // Header letter as sent: 'J', 'j', 'L', 'X', 'E' ...
  char kind = 0;
  // The packet's bytes exactly as they came.
  std::string raw;

  // Key/value packets: the flags byte and the entries. `keys` holds the last
  // value of each key; `entries` keeps every entry in wire order.
  int kv_flags = 0;
  std::map<std::string, std::string> keys;
  std::vector<std::pair<std::string, std::string>> entries;

  // Log lines: an "L" packet's level byte and text, or a key/value packet
  // whose mcmd is "WrtL" (level from "Valu", text from "DATA"). Level is -1
  // for packets that are no log line.
  int level = -1;
  std::string text;

  // Common packets other than "L": the fields by position.
  CommonFields common;

  // Why the packet's body could not be read in full (an entry cut short by
  // the end of the packet, a common packet too short for its fields); empty
  // when the packet is sound.
  std::string problem;

  bool IsKeyValue() const { return kind == 'J' || kind == 'j'; }
  bool IsLog() const { return level >= 0; }
  // Value of a key/value entry; a key shorter than four bytes is looked up
  // with leading blanks, as it stands on the wire. "" when absent.
  std::string Key(std::string_view key) const;
  bool HasKey(std::string_view key) const;
  // Value of the byte at `position` (from 1), or -1 past the end.
  int Byte(size_t position) const;
  // The data of a raw-data ("X" command) common packet: byte 10 gives the
  // count, the data starts at byte 11. Clipped to the packet.
  std::string RawData() const;
};

struct HostPacketCut {
  std::vector<HostPacket> packets;
  // Bytes taken off the front of the input by `packets`.
  size_t used = 0;
  // Set when the stream cannot be cut any further (a length that cannot
  // frame a packet). Bytes from `used` on are left alone.
  std::string error;
};

// Cuts as many complete packets as possible off the front of `bytes`. A
// packet whose bytes are not all there yet is left for the next call.
HostPacketCut CutHostPackets(std::string_view bytes);

// One line for people: "log(2): text", "J mcmd=WrtL Valu=2 DATA=text",
// "X command=2 flags=0 ..." . Control and non-ASCII bytes are shown as \xNN
// so driver output cannot play tricks on a terminal.
std::string Describe(const HostPacket& packet);
// Each packet described on an indented line of its own, for failure messages.
std::string Transcript(const std::vector<HostPacket>& packets);
// The same escaping on its own.
std::string Printable(std::string_view bytes);

// --- What the host sends ---

// A "J" packet with the entries in the given order. Keys shorter than four
// bytes get leading blanks. Bit 7 of `flags` picks the byte order of the
// value lengths (set: little-endian). Throws std::invalid_argument for a key
// longer than four bytes or a packet longer than 65535 bytes.
std::string EncodeKeyValue(const std::vector<std::pair<std::string, std::string>>& entries,
                           int flags = kKeyValueLittleEndian);

// A common packet with header `header`. Command "X" carries no level or
// parameter bytes (its data is in the address fields); every other command
// carries level, param1 and param2. Blanks fill bytes 3 onward to 13 bytes,
// a carriage return ends the packet. Throws std::invalid_argument when the
// packet would not fit its one-byte length.
std::string EncodeCommon(const CommonFields& fields, char header = 'X');

// A command for the driver itself (flag 64) with the given letter.
std::string EncodeCcm(char command);
// A raw-data command for the driver itself: command "X", byte 10 the count,
// the data from byte 11.
std::string EncodeCcmRaw(std::string_view data);

// --- Decoding a live link ---

// Decodes what a FakeHost receives after the greeting, keeps every packet,
// and lets a test wait for the one it expects. Each Wait* call returns the
// earliest matching packet not yet returned by an earlier Wait* call, so
// waiting twice for the same log line needs it to arrive twice, and packets
// may be awaited in any order.
class HostPacketStream {
 public:
  explicit HostPacketStream(FakeHost& host) : host_(host) {}

  // Reads what is pending and decodes it; answers the packets so far.
  const std::vector<HostPacket>& Pump();
  const std::vector<HostPacket>& Packets() const { return packets_; }
  // Non-empty once the stream could not be cut (see HostPacketCut::error).
  const std::string& Error() const { return error_; }

  // Gives up early, without a match, when the driver has closed the link and
  // every byte has been decoded, or the stream is broken.
  std::optional<HostPacket> WaitForPacket(const std::function<bool(const HostPacket&)>& match,
                                          std::chrono::milliseconds timeout = 5s);
  // A log line ("L" or "WrtL") whose text contains `text`.
  std::optional<HostPacket> WaitForLog(std::string_view text,
                                       std::chrono::milliseconds timeout = 5s);
  // A key/value packet with this mcmd and, among its keys, every given one
  // with the given value.
  std::optional<HostPacket> WaitForKey(const std::string& mcmd,
                                       const std::map<std::string, std::string>& keys = {},
                                       std::chrono::milliseconds timeout = 5s);

 private:
  void DecodeReceived();
  std::optional<HostPacket> TakeFirst(const std::function<bool(const HostPacket&)>& match);
  bool NothingMoreCanArrive() const;

  FakeHost& host_;
  std::vector<HostPacket> packets_;
  std::vector<bool> taken_;
  std::string error_;
};

}  // namespace testsupport
