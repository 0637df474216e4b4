#include "hostlink/device_socket.h"

#include <algorithm>
#include <string_view>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/application.h"
#include "runtime/text.h"

namespace {

constexpr size_t kKeyValueHeadBytes = 4;  // "J", two length bytes, flags

bool IsKeyValueHead(char c) { return c == 'J' || c == 'j'; }

bool IsKeyValueAt(std::string_view bytes) {
  return hostlink::ActiveProfile().keyValueLength && !bytes.empty() && IsKeyValueHead(bytes[0]);
}

// The length a key/value packet's head announces, by the row; `head` holds
// at least kKeyValueHeadBytes bytes.
size_t KeyValueLength(std::string_view head) {
  return hostlink::ActiveProfile().keyValueLength(head.substr(0, kKeyValueHeadBytes));
}

// The length of the packet at the head of `bytes` when all of it is there
// and the length can frame a packet; 0 otherwise.
size_t CompletePacketLength(std::string_view bytes) {
  if (IsKeyValueAt(bytes)) {
    if (bytes.size() < kKeyValueHeadBytes + 1) return 0;
    const size_t length = KeyValueLength(bytes);
    return length >= kKeyValueHeadBytes && length <= bytes.size() ? length : 0;
  }
  if (bytes.size() < 2) return 0;
  const size_t length = static_cast<unsigned char>(bytes[1]);
  return length >= 2 && length <= bytes.size() ? length : 0;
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
  if (holds_ > 0 || dispatch_depth_ > 0) ObeyEndingCommandWaiting();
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
  if (--holds_ > 0 || Buffer.empty()) return;
  resume_.SetPeriod(0);
  resume_.SetMode(rt::Timer::Mode::Single);
}

void cQuillardDeviceSocket::ObeyEndingCommandWaiting() {
  const auto& profile = hostlink::ActiveProfile();
  // Packets looked through on an earlier call are not read again: a
  // backlog is read once, not once for every read that lengthens it.
  for (size_t& at = scanned_; at < Buffer.size();) {
    const std::string_view rest = std::string_view(Buffer).substr(at);
    const size_t length = CompletePacketLength(rest);
    if (length == 0) return;
    cQuillardCommand command;
    if (ReadPacket(rest.substr(0, length), command)) {
      if (CommandSupportModule::EndsTheDriver(command)) {
        Buffer.erase(at, length);
        CommandSupportModule::HandleIncomingCommand(command);
        return;
      }
    } else if (IsKeyValueAt(rest) || profile.emptiesBufferAfterBadPacket) {
      // Its turn will empty the buffer: nothing behind it is ever obeyed.
      return;
    }
    at += length;
  }
}

void cQuillardDeviceSocket::DropHead(size_t count) {
  Buffer.erase(0, count);
  scanned_ -= std::min(scanned_, count);
}

void cQuillardDeviceSocket::DropAll() {
  Buffer.clear();
  scanned_ = 0;
}

void cQuillardDeviceSocket::CutPackets(Take take) {
  // A packet is cut off the buffer before it is dispatched, so a dispatch
  // that runs the event loop (and so this method again) finds the next
  // packet at the head of the buffer.
  while (!Buffer.empty() && !Globals::DoQuit) {
    if (!(IsKeyValueAt(Buffer) ? CutKeyValuePacket() : CutCommonPacket())) return;
    if (take == Take::kOne) return;
  }
}

bool cQuillardDeviceSocket::CutKeyValuePacket() {
  const auto& profile = hostlink::ActiveProfile();
  // The length and flags are not all there yet: wait rather than guess.
  if (Buffer.size() < kKeyValueHeadBytes + 1) return false;
  if (profile.onKeyValueHead) profile.onKeyValueHead();
  const size_t length = KeyValueLength(Buffer);

  if (length < kKeyValueHeadBytes) {
    // Such a length can never frame a packet; whatever follows cannot be
    // trusted to start a packet either.
    QuillardSupport::LogHostLinkLine(profile.unreadableKeyValueLine, 1);
    DropAll();
    return false;
  }
  if (Buffer.size() < length) {
    if (profile.logsIncompleteKeyValue) {
      QuillardSupport::LogHostLinkLine(
          "bufflength is " + std::to_string(Buffer.size()) + " packet length is: " + std::to_string(length), 2);
    }
    return false;
  }
  const std::string packet = Buffer.substr(0, length);
  DropHead(length);
  cQuillardCommand command;
  if (!command.initFromMultiPacket(packet)) {
    QuillardSupport::LogHostLinkLine(profile.unreadableKeyValueLine, 1);
    DropAll();
    return false;
  }
  CommandSupportModule::HandleIncomingCommand(command);
  return true;
}

bool cQuillardDeviceSocket::CutCommonPacket() {
  const auto& profile = hostlink::ActiveProfile();
  // Without the length byte nothing can be cut yet.
  if (Buffer.size() < 2) return false;
  const size_t length = static_cast<unsigned char>(Buffer[1]);
  if (length < 2) {
    // A length that does not even cover the header and the length byte
    // frames no packet (0 would never consume a byte), and whatever follows
    // cannot be trusted to start a packet: drop everything.
    SendLog(profile.malformedLine, 4);
    DropAll();
    return false;
  }
  if (Buffer.size() < length) return false;
  const std::string packet = Buffer.substr(0, length);
  DropHead(length);
  cQuillardCommand command;
  if (!command.InitFromCommonMessage(packet)) {
    SendLog(profile.malformedLine, 4);
    if (profile.emptiesBufferAfterBadPacket) {
      DropAll();
      return false;
    }
    return true;  // only that packet is dropped
  }
  CommandSupportModule::HandleIncomingCommand(command);
  return true;
}

void cQuillardDeviceSocket::SendCommand(cQuillardCommand& command) {
  const std::string wire = command.GetRawCommand();
  Send(wire);
  if (command.Clipped) {
    SendLog("host packet clipped to " + std::to_string(wire.size()) + " bytes to fit its length field", 4);
  }
}

void cQuillardDeviceSocket::SendLog(const std::string& text, int level) {
  const auto& log_pieces = hostlink::ActiveProfile().logPieces;
  for (const auto& piece : log_pieces ? log_pieces(text) : rt::Chunk(text, kLogPieceBytes)) {
    Send(LogPacket(piece, level));
  }
}
