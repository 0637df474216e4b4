// Feeds arbitrary bytes, cut into arbitrary chunks, through the host
// socket's framing under rows that between them take every framing and
// dispatcher setting, with the dispatcher, a device port and a driver object
// behind it.
//
// After every chunk the framing must have stopped at a packet that is not
// complete yet (never at one it could have cut, and never wedged on a length
// that frames nothing); what it keeps must be the unframed tail of what it
// was given; and every packet it hands on must be exactly as long as its own
// length field says.
//
// Input: byte 0 picks the chunk sizes (0: the whole stream at once); the rest
// is the byte stream from the host.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/device_socket.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "hostlink/tests/test_row.h"
#include "ports/tests/null_port.h"

namespace {

using hostlink::DeviceDebugLine;
using hostlink::HostLinkProfile;
using hostlink::KeyValueFraming;
using hostlink::RawDataHandling;
using hostlink::RefusalLine;
using hostlink_test::TestRow;

constexpr size_t kKeyValueHeadBytes = 4;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

unsigned Octet(const std::string& bytes, size_t index) { return static_cast<unsigned char>(bytes[index]); }

bool IsKeyValueHead(char c) { return c == 'J' || c == 'j'; }

// The whole-packet length of the key/value packet at the head of `bytes`
// (at least four bytes), in the byte order the row reads it.
size_t KeyValueLength(const std::string& bytes, KeyValueFraming framing) {
  const bool big_endian = framing == KeyValueFraming::ByteOrderFromFlags && (Octet(bytes, 3) & 0x80) == 0;
  return big_endian ? (Octet(bytes, 1) << 8 | Octet(bytes, 2)) : (Octet(bytes, 1) | Octet(bytes, 2) << 8);
}

// What may be left in the buffer: nothing, or the start of a packet that
// still lacks bytes.
void RequireOnlyAnIncompletePacketWaits(const std::string& pending, KeyValueFraming framing) {
  if (pending.empty()) return;
  if (framing != KeyValueFraming::None && IsKeyValueHead(pending[0])) {
    if (pending.size() <= kKeyValueHeadBytes) return;  // waits for its length and flags
    const size_t length = KeyValueLength(pending, framing);
    Require(length >= kKeyValueHeadBytes && pending.size() < length);
    return;
  }
  if (pending.size() < 2) return;  // waits for its length byte
  const size_t length = Octet(pending, 1);
  // A length below 2 frames nothing: the framing drops it with the buffer.
  Require(length >= 2 && pending.size() < length);
}

void RequireExactlyFramed(const cQuillardCommand& command, KeyValueFraming framing) {
  const std::string& raw = command.RawCommonCommand;
  if (command.isMultiPacket) {
    Require(framing != KeyValueFraming::None);
    Require(raw.size() >= kKeyValueHeadBytes && IsKeyValueHead(raw[0]));
    Require(KeyValueLength(raw, framing) == raw.size());
  } else {
    Require(raw.size() >= 2 && Octet(raw, 1) == raw.size());
  }
}

// Chunk sizes from a small deterministic generator, so that a crash
// reproduces from its input alone.
class ChunkSizes {
 public:
  explicit ChunkSizes(uint8_t seed) : state_(seed * 2654435761u + 1), largest_(seed == 0 ? 0 : 1 + seed % 64) {}

  // Zero means "all the rest".
  size_t Next() {
    if (largest_ == 0) return 0;
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return 1 + state_ % largest_;
  }

 private:
  uint32_t state_;
  size_t largest_;
};

// Every framing, and every choice of the dispatcher on some row.
const std::vector<HostLinkProfile>& Rows() {
  static const std::vector<HostLinkProfile> rows = {
      TestRow({.logsIncompleteKeyValue = true,
               .emptiesBufferAfterBadPacket = true,
               .logsThroughKeyValueLines = true,
               .refusalLine = RefusalLine::WithCommandName}),
      TestRow({.logsIncompleteKeyValue = true,
               .deviceDebugLine = DeviceDebugLine::BeforeLog,
               .rawData = RawDataHandling::PortThenDebugLine}),
      TestRow({.deviceDebugLine = DeviceDebugLine::AfterLog,
               .rawData = RawDataHandling::DebugLineThenPort,
               .rawDataLineThroughWritelog = true,
               .writelogPieceChars = 200}),
      TestRow({.longLogCutTo = 250,
               .logsDebugToggle = false,
               .rawData = RawDataHandling::PortOnly,
               .logsEveryCommandInDebug = true}),
      TestRow({.keyValueFraming = KeyValueFraming::Announced, .rawData = RawDataHandling::Ignore}),
      TestRow({.keyValueFraming = KeyValueFraming::None,
               .printsPipeError = false,
               .debugFlagInCommandSupport = true,
               .rawData = RawDataHandling::Ignore,
               .dialect = {.writesMeasurementTail = false}}),
      TestRow({.keyValueFraming = KeyValueFraming::ByteOrderFromFlags,
               .debugFlagInCommandSupport = true,
               .debugToggleLevel = 3,
               .rawData = RawDataHandling::RefuseOneWayMeter,
               .dialect = {.keyValueHeader = 'j'}}),
  };
  return rows;
}

void FeedRow(const HostLinkProfile& row, const std::string& stream, uint8_t seed) {
  hostlink::InstallProfile(row);
  const KeyValueFraming framing = hostlink::ActiveProfile().keyValueFraming;
  Globals::DoQuit = false;
  Globals::DebugMode = false;
  CommandSupportModule::DebugMode = false;
  // A device port that takes whatever the dispatcher sends it.
  Globals::gAbstractedPort = std::make_unique<portstest::NullPort>();
  // Never connected: what the driver writes to the host stays queued in the
  // socket and goes when the socket does.
  QuillardSupport::QuillardSocket = std::make_unique<cQuillardDeviceSocket>();
  cQuillardDeviceSocket& socket = *QuillardSupport::QuillardSocket;

  size_t handed = 0;
  CommandSupportModule::SetUnitHandler([&](cQuillardCommand& command) {
    RequireExactlyFramed(command, framing);
    // Take turns, so that acknowledgements and refusals both happen.
    return ++handed % 2 ? CommandSupportModule::UnitResult::Handled : CommandSupportModule::UnitResult::Refused;
  });

  ChunkSizes sizes(seed);
  size_t fed = 0;
  while (fed < stream.size()) {
    const size_t size = sizes.Next();
    const std::string chunk = size == 0 ? stream.substr(fed) : stream.substr(fed, size);
    socket.ReceiveBytes(chunk);
    fed += chunk.size();

    const std::string& pending = socket.PendingBytes();
    Require(pending.size() <= fed && stream.compare(fed - pending.size(), pending.size(), pending) == 0);
    RequireOnlyAnIncompletePacketWaits(pending, framing);
  }

  CommandSupportModule::SetUnitHandler(nullptr);
  QuillardSupport::QuillardSocket.reset();
  Globals::gAbstractedPort.reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Rows that log through key/value lines print them while the host link is
  // down; keep them out of the fuzzer's own output.
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDOUT_FILENO);
    ::close(null_fd);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (const auto& row : Rows()) FeedRow(row, stream, data[0]);
  return 0;
}
