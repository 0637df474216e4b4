// Where the driver programs differ in their host link: texts, a few settings
// that several programs choose among, and hooks for what only one program
// does (its code and texts stay in its folder). Each program states its own
// row in its folder and installs it once at start-up, before it opens the
// host connection; the host link never supplies another program's values.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostlink/packet_dialect.h"

class cQuillardCommand;

namespace hostlink {

// The length a key/value packet's head announces; the head holds the "J",
// the two length bytes and the flags byte.
using KeyValueLengthReader = std::function<size_t(std::string_view head)>;

// The usual reading: a 16-bit little-endian length.
size_t LittleEndianKeyValueLength(std::string_view head);

// What the dispatcher's debug command does besides toggling the flag.
enum class DeviceDebugLine { None, BeforeLog, AfterLog };

// The line logged for a unit command the driver object did not handle.
enum class RefusalLine { WithCommandName, Plain };

struct HostLinkProfile {
  // The program's own name (its folder's); names the row in error messages.
  std::string program{};

  // --- connection and framing ---
  std::string greetingTag{};
  std::optional<std::string> connectingLine{};  // logged at level 2 once connected
  std::string malformedLine{};                  // level 4
  std::string unreadableKeyValueLine{};         // level 1
  // Reads the length of a key/value packet ("J"/"j" at the head of the
  // buffer). Empty: the program reads no key/value packets, and every packet
  // is read as a common one.
  KeyValueLengthReader keyValueLength = LittleEndianKeyValueLength;
  // Runs each time a whole key/value head waits in the buffer, before the
  // packet is read (a program that announces every such packet).
  std::function<void()> onKeyValueHead{};
  // Log "bufflength is ..." each time an incomplete key/value packet waits.
  bool logsIncompleteKeyValue = false;
  // After an unreadable packet: empty the whole buffer (true) or drop only
  // that packet and go on (false). A packet whose length field cannot frame
  // it (below 4 for a key/value packet, below 2 for a common one) is
  // unreadable and counts as its header and length field only: its
  // announced length cannot say where it ends.
  bool emptiesBufferAfterBadPacket = false;
  // The texts of the log packets that one log text leaves in. Empty: pieces
  // of kLogPieceBytes, so that nothing is lost.
  std::function<std::vector<std::string>(const std::string& text)> logPieces{};
  bool printsPipeError = true;
  // Where the framing's lines and the dispatcher's lines go. Empty: a log
  // packet on the host socket.
  std::function<void(const std::string& text, int level)> logLine{};
  // Most packets, and most of their bytes, that may wait in the buffer,
  // taken in but not yet dispatched, behind a dispatch or a wait in
  // progress. A packet past either is refused as it is taken in: dropped,
  // with `tooManyWaitingLine` at level 4 and no acknowledgement, so that the
  // host learns at once that it is not carried out. A quit or ping is never
  // refused. Every row states both (a packet may be 65,535 bytes long, so
  // the bytes are best well above that).
  size_t mostWaitingPackets = 0;
  size_t mostWaitingBytes = 0;
  std::string tooManyWaitingLine{};

  // --- dispatcher ---
  std::string quitLineQ{};
  std::string quitLineP{};
  bool logsDebugToggle = true;
  std::string debugOnLine = "DEBUG MODE ON";
  std::string debugOffLine = "DEBUG MODE OFF";
  int debugToggleLevel = 4;
  DeviceDebugLine deviceDebugLine = DeviceDebugLine::None;
  // What a raw-data ("X") command does with its bytes (the driver's own
  // choice among CommandSupportModule::SendToDevice, LogRawDataLine and its
  // own lines). Empty: the debug line in debug mode, nothing else.
  std::function<void(const std::string& data)> onRawData{};
  RefusalLine refusalLine = RefusalLine::Plain;
  // Runs for every packet from the host before it is dispatched.
  std::function<void(const cQuillardCommand& command)> onEveryCommand{};

  PacketDialect dialect{};
};

// Makes `profile` the running program's row and its dialect the packet
// dialect. A row that leaves a text the host link must have empty (the
// program name, greeting tag, malformed-packet line, the unreadable key/value
// line where key/value packets are read, the two quit lines, the line that
// refuses a packet past the bounds on waiting ones), or leaves either bound
// 0, is a programming error: the process aborts with a line naming the
// field.
void InstallProfile(const HostLinkProfile& profile);

// The running program's row. Asking before a row was installed is a
// programming error: the process aborts rather than greet the host with
// another program's tag.
const HostLinkProfile& ActiveProfile();

}  // namespace hostlink
