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
#include <string_view>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/device_socket.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "hostlink/tests/test_row.h"

namespace {

using hostlink::DeviceDebugLine;
using hostlink::HostLinkProfile;
using hostlink::KeyValueLengthReader;
using hostlink::RefusalLine;
using namespace hostlink_test;

constexpr size_t kKeyValueHeadBytes = 4;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

unsigned Octet(const std::string& bytes, size_t index) { return static_cast<unsigned char>(bytes[index]); }

bool IsKeyValueHead(char c) { return c == 'J' || c == 'j'; }

// The whole-packet length of the key/value packet at the head of `bytes`
// (at least four bytes), as the row reads it.
size_t KeyValueLength(const std::string& bytes, const KeyValueLengthReader& framing) {
  return framing(std::string_view(bytes).substr(0, kKeyValueHeadBytes));
}

// What may be left in the buffer: nothing, or the start of a packet that
// still lacks bytes.
void RequireOnlyAnIncompletePacketWaits(const std::string& pending, const KeyValueLengthReader& framing) {
  if (pending.empty()) return;
  if (framing && IsKeyValueHead(pending[0])) {
    if (pending.size() < 3) return;  // waits for its length
    if (pending.size() == 3) {
      // Waits for its flags only where some flags byte would let the
      // length frame a packet: one that frames nothing whatever they say
      // is handled as soon as its length is in.
      bool someFrame = false;
      for (int flags = 0; flags <= 0xFF && !someFrame; ++flags) {
        someFrame = KeyValueLength(pending + static_cast<char>(flags), framing) >= kKeyValueHeadBytes;
      }
      Require(someFrame);
      return;
    }
    const size_t length = KeyValueLength(pending, framing);
    // A packet that is its head alone never waits for a byte behind it.
    if (pending.size() == kKeyValueHeadBytes) {
      Require(length > kKeyValueHeadBytes);
      return;
    }
    Require(length >= kKeyValueHeadBytes && pending.size() < length);
    return;
  }
  if (pending.size() < 2) return;  // waits for its length byte
  const size_t length = Octet(pending, 1);
  // A length below 2 frames nothing: the framing drops it with the buffer.
  Require(length >= 2 && pending.size() < length);
}

void RequireExactlyFramed(const cQuillardCommand& command, const KeyValueLengthReader& framing) {
  const std::string& raw = command.RawCommonCommand;
  if (command.isMultiPacket) {
    Require(static_cast<bool>(framing));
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
               .logLine = KeyValueLogLine,
               .refusalLine = RefusalLine::WithCommandName}),
      TestRow(
          {.logsIncompleteKeyValue = true, .deviceDebugLine = DeviceDebugLine::BeforeLog, .onRawData = DeviceThenLine}),
      TestRow({.deviceDebugLine = DeviceDebugLine::AfterLog, .onRawData = WholeLineThenDevice}),
      TestRow({.logPieces = FirstTwoHundredCharacters,
               .logsDebugToggle = false,
               .onRawData = CommandSupportModule::SendToDevice,
               .onEveryCommand = AnnounceCommand}),
      TestRow({.onKeyValueHead = AnnounceKeyValueHead, .onRawData = IgnoreRawData}),
      TestRow({.keyValueLength = nullptr,
               .printsPipeError = false,
               .onRawData = IgnoreRawData,
               .dialect = {.writesMeasurementTail = false}}),
      TestRow({.keyValueLength = BigEndianLength,
               .debugToggleLevel = 3,
               .onRawData = RefuseRawData,
               .dialect = {.keyValueHeader = 'j'}}),
  };
  return rows;
}

void FeedRow(const HostLinkProfile& row, const std::string& stream, uint8_t seed) {
  hostlink::InstallProfile(row);
  const KeyValueLengthReader framing = hostlink::ActiveProfile().keyValueLength;
  Globals::DoQuit = false;
  Globals::DebugMode = false;
  // A device that takes whatever the dispatcher sends it.
  CommandSupportModule::SetDeviceSender([](const std::string&, const rt::PendingAction& onSent) {
    if (onSent) onSent();
  });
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
    // A quit or ping ends the driver: framing stops there, and whatever
    // the host sent behind it stays unread.
    if (Globals::DoQuit) break;

    const std::string pending(socket.PendingBytes());
    Require(pending.size() <= fed && stream.compare(fed - pending.size(), pending.size(), pending) == 0);
    RequireOnlyAnIncompletePacketWaits(pending, framing);
  }

  CommandSupportModule::SetUnitHandler(nullptr);
  QuillardSupport::QuillardSocket.reset();
  CommandSupportModule::SetDeviceSender(nullptr);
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
