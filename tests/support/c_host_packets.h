// The host link of the command-line (C) drivers, from the host's side.
//
// Written independently of the drivers' own packet code on purpose: the
// end-to-end tests check the bytes on the wire. Every packet a C driver
// sends carries its whole length in byte 1 (bytes count from 0 here, as the
// C drivers' packet tables do):
//   - "L" log packets: "L", length, level, then the driver's tag and text;
//   - "E" error packets: 16 bytes, the error code in byte 7;
//   - "D" data packets of the line driver: "D", length, "a", transaction,
//     "D", "s", 0x80, "0", "D", n, then n data bytes;
//   - echoes of host packets: the host's packet with the driver's result in
//     byte 7.
// The greeting line ("Hello from " + tag + name + carriage return) comes
// before them and is read by FakeHost::ReadGreeting.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_host.h"

namespace testsupport {

struct CPacket {
  // Header letter as sent: 'L', 'E', 'D', or the echoed packet's header.
  char kind = 0;
  // The packet's bytes exactly as they came.
  std::string raw;

  // "L": the level byte and what follows it (the tag, then the text).
  int level = -1;
  std::string text;
  // "D": the data bytes (as many as byte 9 gives, clipped to the packet).
  std::string data;

  bool IsLog() const { return kind == 'L'; }
  bool IsData() const { return kind == 'D'; }
  // Value of the byte at `index` (from 0), or -1 past the end.
  int Byte(size_t index) const;
};

struct CPacketCut {
  std::vector<CPacket> packets;
  // Bytes taken off the front of the input by `packets`.
  size_t used = 0;
  // Set when the stream cannot be cut any further (a length byte below 2).
  std::string error;
};

// Cuts as many complete packets as possible off the front of `bytes`; a
// packet not yet complete is left for the next call.
CPacketCut CutCPackets(std::string_view bytes);

// "log(2): DIY: Ready !", "D[3]: AB\r" ... with control and non-ASCII bytes
// shown as \xNN.
std::string DescribeC(const CPacket& packet);

// --- What the host sends ---

// Bytes 2 to 13 of a host packet (bytes 0 and 1, header and length, are
// filled in by the encoder).
struct CHostFields {
  char version = 'a';
  std::uint8_t transaction = '0';
  char interfaceType = 'L';
  char unitClass = 'x';
  std::uint8_t flags = 0;
  std::uint8_t code = '0';
  std::uint8_t command = '0';
  std::uint8_t house = '0';
  std::uint8_t unit = '0';
  std::uint8_t level = 0;
  std::uint8_t param1 = 0;
  std::uint8_t param2 = 0;
};

// A host packet: header, length, the fields, blanks up to 15 bytes, then a
// carriage return; the length byte holds the whole length (16).
std::string EncodeCHostPacket(const CHostFields& fields, char header = 'X');
// A 16-byte report from the driver: bytes 0 to 13 as EncodeCHostPacket
// gives them, then the two `trailer` bytes (e.g. "1s" for powerline
// reports) instead of the blank and carriage return.
std::string EncodeCReport(const CHostFields& fields, std::string_view trailer, char header = 'X');
// A command for the driver itself (flag 0x40): the letter in byte 8 and
// `body` from byte 9 on, then a carriage return; at least 16 bytes (blank
// padded before the carriage return).
std::string EncodeCCcm(char letter, std::string_view body = "");
// The raw-data command: CCM "X" with the count of `bytes` in byte 9 and
// the bytes after it, for the driver to write to its device.
std::string EncodeCRawData(std::string_view bytes);
// A packet whose length byte is `length` and whose bytes are `bytes` as
// given (for malformed packets); the header is "X".
std::string EncodeCRaw(std::uint8_t length, std::string_view bytes);

// --- Decoding a live link ---

// Decodes what a FakeHost receives after the greeting and lets a test wait
// for the packet it expects. Each Wait* call returns the earliest matching
// packet not yet returned by an earlier Wait* call.
class CPacketStream {
 public:
  explicit CPacketStream(FakeHost& host) : host_(host) {}

  // Reads what is pending and decodes it; answers every packet so far.
  const std::vector<CPacket>& Pump();
  const std::vector<CPacket>& Packets() const { return packets_; }
  const std::string& Error() const { return error_; }

  // Gives up early, without a match, once the driver has closed the link
  // and every byte has been decoded, or the stream is broken.
  std::optional<CPacket> WaitFor(const std::function<bool(const CPacket&)>& match,
                                 std::chrono::milliseconds timeout = 5s);
  // A log packet whose text (tag included) is exactly `text`.
  std::optional<CPacket> WaitForLog(std::string_view text, std::chrono::milliseconds timeout = 5s);
  // The next data packet.
  std::optional<CPacket> WaitForData(std::chrono::milliseconds timeout = 5s);
  // Every log text received so far, one per line, for failure messages.
  std::string Transcript() const;

 private:
  void DecodeReceived();
  std::optional<CPacket> TakeFirst(const std::function<bool(const CPacket&)>& match);

  FakeHost& host_;
  std::vector<CPacket> packets_;
  std::vector<bool> taken_;
  std::string error_;
};

}  // namespace testsupport
