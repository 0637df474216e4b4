// Feeds arbitrary bytes to both host packet readers, describes the result and
// writes it back, checking that every written length field is exact.
//
// The first input byte picks the program dialect; the rest is the packet.

#include <cstddef>
#include <cstdint>
#include <string>

#include "hostlink/packet_dialect.h"
#include "hostlink/quillard_command.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The length byte at index 1 must count the whole packet, itself and the closing carriage return
// included, so no packet over 255 bytes can pass.
void RequireExactCommonForm(const std::string& wire) {
  Require(wire.size() >= 16 && wire.size() <= cQuillardCommand::kMaxCommonPacketBytes);
  Require(static_cast<size_t>(static_cast<unsigned char>(wire[1])) == wire.size());
  Require(wire.back() == '\r');
}

void RequireExactKeyValueForm(const std::string& wire) {
  Require(wire.size() >= 4 && wire.size() <= cQuillardCommand::kMaxMultiPacketBytes);
  Require(wire[0] == CurrentPacketDialect().keyValueHeader);
  // The length is sent low byte first: 0x2C then 0x01 gives 44 + 256 = 300.
  const size_t length = static_cast<unsigned char>(wire[1]) | static_cast<unsigned char>(wire[2]) << 8;
  Require(length == wire.size());
}

void Describe(const cQuillardCommand& command) {
  (void)command.GetCommandCodeDescription();
  (void)command.GetErrorCodeDescription();
  (void)command.GetLogLine();
  (void)command.DebugString();
}

void FuzzCommonReader(const std::string& packet) {
  cQuillardCommand command;
  // Whatever the packet held, even nothing, the command must afterwards write a well-formed common
  // packet.
  command.InitFromCommonMessage(packet);
  (void)command.GetSendRawData();
  Describe(command);
  RequireExactCommonForm(command.GetRawCommand());
}

void FuzzKeyValueReader(const std::string& packet) {
  cQuillardCommand command;
  // The reader has to accept every input, the empty packet included.
  Require(command.initFromMultiPacket(packet));
  Describe(command);
  (void)command.MakeAck().GetRawCommand();

  const std::string wire = command.GetRawCommand();
  RequireExactKeyValueForm(wire);
  // Only a command without Clipped set must survive the round trip with an equal MultiDict.
  if (!command.Clipped) {
    cQuillardCommand back;
    back.initFromMultiPacket(wire);
    Require(!back.TruncatedEntry);
    Require(back.MultiDict == command.MultiDict);
  }
}

// The writers with the bytes in the fields that can grow past a length byte.
void FuzzWriters(const std::string& packet) {
  cQuillardCommand raw;
  raw.SetRawData(packet);
  raw.SetCommand("X");
  const std::string rawWire = raw.GetRawCommand();
  RequireExactCommonForm(rawWire);
  cQuillardCommand received;
  received.InitFromCommonMessage(rawWire);
  // Longer input must come back as exactly its first kMaxRawDataBytes bytes, shorter input whole.
  Require(received.GetSendRawData() == packet.substr(0, cQuillardCommand::kMaxRawDataBytes));

  cQuillardCommand unit;
  unit.Command = packet.substr(0, 1);
  unit.Address2 = packet;
  RequireExactCommonForm(unit.GetRawCommand());

  cQuillardCommand keyValue;
  keyValue.SetMulti("mcmd", packet.substr(0, 8));
  // Input that starts with "mcmd" makes this call reuse the key set just above; empty input gives
  // an empty key and value.
  keyValue.SetMulti(packet.substr(0, 4), packet);
  RequireExactKeyValueForm(keyValue.GetRawCommand());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PacketDialect dialect;
  // Bits 0 and 2 are read independently: 0x05 gives 'j' without the measurement tail, 0x00 gives
  // 'J' with it.
  dialect.keyValueHeader = (data[0] & 1) ? 'j' : 'J';
  dialect.writesMeasurementTail = (data[0] & 4) == 0;
  // Set before any packet is built, because RequireExactKeyValueForm compares each header with the
  // current dialect.
  SetPacketDialect(dialect);

  const std::string packet(reinterpret_cast<const char*>(data) + 1, size - 1);
  FuzzCommonReader(packet);
  FuzzKeyValueReader(packet);
  FuzzWriters(packet);
  return 0;
}
