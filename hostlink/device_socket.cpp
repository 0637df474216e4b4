#include "hostlink/device_socket.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/application.h"
#include "runtime/text.h"

namespace {

constexpr size_t kKeyValueHeadBytes = 4;  // "J", two length bytes, flags
// The header and the length field: all that is known to belong to a packet
// whose length cannot frame it.
constexpr size_t kKeyValueLengthFieldEnd = 3;
constexpr size_t kCommonLengthFieldEnd = 2;

bool IsKeyValueHead(char c) { return c == 'J' || c == 'j'; }

bool IsKeyValueAt(std::string_view bytes) {
  return hostlink::ActiveProfile().keyValueLength && !bytes.empty() && IsKeyValueHead(bytes[0]);
}

// The length a key/value packet's head announces, by the row; `head` holds
// at least kKeyValueHeadBytes bytes.
size_t KeyValueLength(std::string_view head) {
  return hostlink::ActiveProfile().keyValueLength(head.substr(0, kKeyValueHeadBytes));
}

// Whether a key/value length field frames nothing whatever flags byte
// follows it, so that the packet is known to be bad before its head is
// whole (a row may read the length's byte order from the flags).
bool FramesNothingWhateverTheFlags(std::string_view lengthField) {
  std::string head(lengthField.substr(0, kKeyValueLengthFieldEnd));
  head += '\0';
  for (int flags = 0; flags <= 0xFF; ++flags) {
    head.back() = static_cast<char>(flags);
    if (KeyValueLength(head) >= kKeyValueHeadBytes) return false;
  }
  return true;
}

// How the packet at the head of the bytes stands.
struct Frame {
  enum class Kind {
    kNoLengthYet,  // its length cannot be read yet
    kIncomplete,   // `bytes` long, not all there yet
    kWhole,        // `bytes` long, all there
    kUnframeable,  // its length frames nothing; `bytes` are its header and length field
  };
  Kind kind;
  size_t bytes = 0;
};

Frame FrameAtHead(std::string_view bytes) {
  using Kind = Frame::Kind;
  size_t length = 0;
  if (IsKeyValueAt(bytes)) {
    // The length and flags are not all there yet: wait rather than guess
    // (a row may read the length's byte order from the flags), unless no
    // flags byte could make the length frame anything.
    if (bytes.size() < kKeyValueLengthFieldEnd) return {Kind::kNoLengthYet};
    if (bytes.size() == kKeyValueLengthFieldEnd) {
      if (FramesNothingWhateverTheFlags(bytes)) return {Kind::kUnframeable, kKeyValueLengthFieldEnd};
      return {Kind::kNoLengthYet};
    }
    length = KeyValueLength(bytes);
    if (length < kKeyValueHeadBytes) return {Kind::kUnframeable, kKeyValueLengthFieldEnd};
    // A packet that is its head alone is whole as soon as the head is in;
    // a longer one's head alone is not yet looked at, so that its
    // announcement and "incomplete" line come once its body has begun.
    if (length > kKeyValueHeadBytes && bytes.size() == kKeyValueHeadBytes) return {Kind::kNoLengthYet};
  } else {
    if (bytes.size() < kCommonLengthFieldEnd) return {Kind::kNoLengthYet};
    length = static_cast<unsigned char>(bytes[1]);
    // 0 would never take a byte, 1 not even the length byte.
    if (length < kCommonLengthFieldEnd) return {Kind::kUnframeable, kCommonLengthFieldEnd};
  }
  return {length <= bytes.size() ? Kind::kWhole : Kind::kIncomplete, length};
}

// Reads one whole packet the way the framing reads it.
bool ReadPacket(std::string_view packet, cQuillardCommand& command) {
  const std::string bytes(packet);
  return IsKeyValueAt(packet) ? command.initFromMultiPacket(bytes) : command.InitFromCommonMessage(bytes);
}

std::string LogPacket(const std::string& text, int level) {
  std::string packet = "L";
  packet += static_cast<char>(3 + text.size());
  packet += static_cast<char>(level & 0xFF);
  packet += text;
  return packet;
}

}  // namespace

void cQuillardDeviceSocket::Event_Connected() {
  const auto& profile = hostlink::ActiveProfile();
  Write(profile.greetingTag + ConnectionID + "\r");
  if (profile.connectingLine) SendLog(*profile.connectingLine, 2);
}

void cQuillardDeviceSocket::Event_Error(int code) {
  if (hostlink::ActiveProfile().printsPipeError) rt::Print("\rQuillard Pipe Error\r");
  Globals::DoQuit = true;
}

void cQuillardDeviceSocket::HostStoppedReading() {
  host_lost_ = true;
  Close();  // drops what was queued
  Event_Error(kLostConnection);
}

void cQuillardDeviceSocket::Send(const std::string& bytes) {
  if (host_lost_) return;
  Write(bytes);
  if (BytesLeftToSend() > kMaxQueuedOutputBytes) HostStoppedReading();
}

void cQuillardDeviceSocket::Event_DataAvailable() { ReceiveBytes(ReadAll()); }

void cQuillardDeviceSocket::ReceiveBytes(const std::string& bytes) {
  Buffer += bytes;
  if (holds_ > 0 || dispatch_depth_ > 0) LookThroughWaiting();
  // The levels below are still cutting packets off this buffer; the one
  // nearest takes these in order once its handler returns.
  if (holds_ > 0 || dispatch_depth_ >= kMaxDispatchDepth) return;
  struct Level {
    int& depth;
    explicit Level(int& d) : depth(d) { ++depth; }
    ~Level() { --depth; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
  } level(dispatch_depth_);
  CutPackets(dispatch_depth_ == 1 ? Take::kAll : Take::kOne);
}

void cQuillardDeviceSocket::TakeInWithoutDispatch() {
  const DispatchHold hold(*this);
  Poll();
}

void cQuillardDeviceSocket::ReleaseHold() {
  if (--holds_ > 0 || PendingBytes().empty()) return;
  resume_.SetPeriod(0);
  resume_.SetMode(rt::Timer::Mode::Single);
}

void cQuillardDeviceSocket::LookThroughWaiting() {
  const auto& profile = hostlink::ActiveProfile();
  const auto roomFor = [&](size_t bytes) {
    return waiting_ < profile.mostWaitingPackets && waitingBytes_ + bytes <= profile.mostWaitingBytes;
  };
  // The packets kept are moved up over those taken out, in one pass.
  size_t kept = head_ + scanned_;
  size_t at = kept;
  size_t refused = 0;
  std::optional<cQuillardCommand> ending;
  while (at < Buffer.size() && !ending) {
    const std::string_view rest = std::string_view(Buffer).substr(at);
    const Frame frame = FrameAtHead(rest);
    if (frame.kind == Frame::Kind::kNoLengthYet || frame.kind == Frame::Kind::kIncomplete) break;
    cQuillardCommand command;
    const bool readable = frame.kind == Frame::Kind::kWhole && ReadPacket(rest.substr(0, frame.bytes), command);
    // Where the row empties the buffer after an unreadable packet, its turn
    // takes with it what came in with it and nothing later: those bytes go
    // now, as they would have gone had it been dispatched as it came, and
    // what arrives after it is looked through as usual.
    const bool takesTheRest = !readable && profile.emptiesBufferAfterBadPacket;
    if (readable && CommandSupportModule::EndsTheDriver(command)) {
      ending = std::move(command);
    } else if (!roomFor(frame.bytes)) {
      ++refused;
    } else {
      // Moved only ever towards the head: `kept` is before `at`.
      if (kept != at) {
        std::copy_n(Buffer.begin() + static_cast<std::ptrdiff_t>(at), frame.bytes,
                    Buffer.begin() + static_cast<std::ptrdiff_t>(kept));
      }
      kept += frame.bytes;
      ++waiting_;
      waitingBytes_ += frame.bytes;
    }
    at = takesTheRest ? Buffer.size() : at + frame.bytes;
  }
  if (kept != at) Buffer.erase(kept, at - kept);
  scanned_ = kept - head_;
  // The buffer is whole again before anything is logged or obeyed: either
  // may run the event loop, and this again.
  for (size_t i = 0; i < refused; ++i) QuillardSupport::LogHostLinkLine(profile.tooManyWaitingLine, 4);
  if (ending) CommandSupportModule::HandleIncomingCommand(*ending);
}

void cQuillardDeviceSocket::DropHead(size_t count) {
  head_ += count;
  // Only whole packets are taken off the head, and a looked-through one
  // was counted as waiting.
  if (scanned_ > 0 && waiting_ > 0) {
    --waiting_;
    waitingBytes_ -= std::min(waitingBytes_, count);
  }
  scanned_ -= std::min(scanned_, count);
  if (head_ == Buffer.size()) {
    DropAll();
  } else if (head_ >= Buffer.size() - head_) {
    // What was cut off is at least what is left: moving the rest costs no
    // more than cutting those packets did.
    Buffer.erase(0, head_);
    head_ = 0;
  }
}

void cQuillardDeviceSocket::DropAll() {
  Buffer.clear();
  // A backlog's room is given back once it has been served.
  if (Buffer.capacity() > kKeptBufferCapacity) Buffer.shrink_to_fit();
  head_ = 0;
  scanned_ = 0;
  waiting_ = 0;
  waitingBytes_ = 0;
}

void cQuillardDeviceSocket::CutPackets(Take take) {
  // A packet is cut off the buffer before it is dispatched, so a dispatch
  // that runs the event loop (and so this method again) finds the next
  // packet at the head of the buffer.
  if (!PendingBytes().empty()) {
    look_behind_.SetPeriod(0);
    look_behind_.SetMode(rt::Timer::Mode::Single);
  }
  while (!PendingBytes().empty() && !Globals::DoQuit) {
    if (!(IsKeyValueAt(PendingBytes()) ? CutKeyValuePacket() : CutCommonPacket())) return;
    if (take == Take::kOne) return;
  }
}

bool cQuillardDeviceSocket::GoOnAfterUnreadable(bool lookedThrough) {
  if (!hostlink::ActiveProfile().emptiesBufferAfterBadPacket) return true;
  // Looked through, it already took what came with it; the packets behind
  // it came later and are served as usual.
  if (lookedThrough) return true;
  DropAll();
  return false;
}

bool cQuillardDeviceSocket::CutKeyValuePacket() {
  const auto& profile = hostlink::ActiveProfile();
  const Frame frame = FrameAtHead(PendingBytes());
  if (frame.kind == Frame::Kind::kNoLengthYet) return false;
  if (profile.onKeyValueHead) profile.onKeyValueHead();
  if (frame.kind == Frame::Kind::kIncomplete) {
    if (profile.logsIncompleteKeyValue) {
      QuillardSupport::LogHostLinkLine("bufflength is " + std::to_string(PendingBytes().size()) +
                                           " packet length is: " + std::to_string(frame.bytes),
                                       2);
    }
    return false;
  }
  const std::string packet(PendingBytes().substr(0, frame.bytes));
  const bool lookedThrough = scanned_ > 0;
  DropHead(frame.bytes);
  cQuillardCommand command;
  if (frame.kind == Frame::Kind::kUnframeable || !command.initFromMultiPacket(packet)) {
    // The packet is off the buffer before its line is logged: a route to
    // the log that runs the event loop must not find it at the head again.
    const bool goOn = GoOnAfterUnreadable(lookedThrough);
    QuillardSupport::LogHostLinkLine(profile.unreadableKeyValueLine, 1);
    return goOn;
  }
  CommandSupportModule::HandleIncomingCommand(command);
  return true;
}

bool cQuillardDeviceSocket::CutCommonPacket() {
  const auto& profile = hostlink::ActiveProfile();
  const Frame frame = FrameAtHead(PendingBytes());
  if (frame.kind == Frame::Kind::kNoLengthYet || frame.kind == Frame::Kind::kIncomplete) return false;
  const std::string packet(PendingBytes().substr(0, frame.bytes));
  const bool lookedThrough = scanned_ > 0;
  DropHead(frame.bytes);
  cQuillardCommand command;
  if (frame.kind == Frame::Kind::kUnframeable || !command.InitFromCommonMessage(packet)) {
    const bool goOn = GoOnAfterUnreadable(lookedThrough);
    SendLog(profile.malformedLine, 4);
    return goOn;
  }
  CommandSupportModule::HandleIncomingCommand(command);
  return true;
}

void cQuillardDeviceSocket::SendCommand(cQuillardCommand& command) {
  const std::string wire = command.GetRawCommand();
  SendWire(wire, command.Clipped);
}

void cQuillardDeviceSocket::SendWire(const std::string& wire, bool clipped) {
  Send(wire);
  if (clipped) SendLog("host packet clipped to " + std::to_string(wire.size()) + " bytes to fit its length field", 4);
}

void cQuillardDeviceSocket::SendLog(const std::string& text, int level) {
  const auto& log_pieces = hostlink::ActiveProfile().logPieces;
  for (const auto& piece : log_pieces ? log_pieces(text) : rt::Chunk(text, kLogPieceBytes)) {
    Send(LogPacket(piece, level));
  }
}
