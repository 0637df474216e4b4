// Where the driver programs differ in their host link: texts and a few
// small choices of one implementation. Each program states its own row in its
// folder and installs it once at start-up, before it opens the host
// connection; the host link never supplies another program's values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "hostlink/packet_dialect.h"

namespace hostlink {

// How key/value packets are recognised in the host's byte stream.
enum class KeyValueFraming {
  Standard,            // "J"/"j" heads the buffer; 16-bit little-endian length
  Announced,           // as Standard, logging "we think we're in a multipacket" each time
  None,                // every packet is read as a common packet
  ByteOrderFromFlags,  // length byte order from bit 7 of the flags byte
};

// What the dispatcher's debug command does besides toggling the flag.
enum class DeviceDebugLine { None, BeforeLog, AfterLog };

// What the dispatcher does with a raw-data ("X") command.
enum class RawDataHandling {
  DebugLineOnly,  // the debug line in debug mode, nothing else
  Ignore,
  PortThenDebugLine,  // to the device port, then the debug line
  DebugLineThenPort,
  PortOnly,
  RefuseOneWayMeter,  // three lines explaining that nothing can be sent
};

// The line logged for a unit command the driver object did not handle.
enum class RefusalLine { WithCommandName, Plain };

struct HostLinkProfile {
  // The program's own name ("thermoline"); names the row in error messages.
  std::string program{};

  // --- connection and framing ---
  std::string greetingTag{};
  std::optional<std::string> connectingLine{};  // logged at level 2 once connected
  std::string malformedLine{};                  // level 4
  std::string unreadableKeyValueLine{};         // level 1
  KeyValueFraming keyValueFraming = KeyValueFraming::Standard;
  // Log "bufflength is ..." each time an incomplete key/value packet waits.
  bool logsIncompleteKeyValue = false;
  // After an unreadable packet: empty the whole buffer (true) or drop only
  // that packet and go on (false). Packets whose length cannot frame anything
  // always empty the buffer.
  bool emptiesBufferAfterBadPacket = false;
  // Log texts longer than a packet holds: cut into 240-byte pieces (0) or
  // cut to their first bytes so that level and text make this many bytes.
  int longLogCutTo = 0;
  bool printsPipeError = true;
  // The framing's lines and the dispatcher's lines go through the key/value
  // "WrtL" log line instead of log packets.
  bool logsThroughKeyValueLines = false;

  // --- dispatcher ---
  std::string quitLineQ{};
  std::string quitLineP{};
  bool debugFlagInCommandSupport = false;  // toggles CommandSupportModule::DebugMode
  bool logsDebugToggle = true;
  std::string debugOnLine = "DEBUG MODE ON";
  std::string debugOffLine = "DEBUG MODE OFF";
  int debugToggleLevel = 4;
  DeviceDebugLine deviceDebugLine = DeviceDebugLine::None;
  RawDataHandling rawData = RawDataHandling::DebugLineOnly;
  // The raw-data debug line goes through the driver's writelog
  // (QuillardSupport::Writelog: pieces of writelogPieceChars, then three
  // polls) instead of leaving as one host-link line.
  bool rawDataLineThroughWritelog = false;
  // The driver's writelog cuts a text longer than this many characters into
  // consecutive log packets of this many characters; 0: one SendLog.
  size_t writelogPieceChars = 0;
  RefusalLine refusalLine = RefusalLine::Plain;
  bool logsEveryCommandInDebug = false;

  PacketDialect dialect{};
};

// Makes `profile` the running program's row and its dialect the packet
// dialect. A row that leaves a text the host link must have empty (the
// program name, greeting tag, malformed-packet line, the unreadable key/value
// line where key/value packets are read, the two quit lines) is a programming
// error: the process aborts with a line naming the field.
void InstallProfile(const HostLinkProfile& profile);

// The running program's row. Asking before a row was installed is a
// programming error: the process aborts rather than greet the host with
// another program's tag.
const HostLinkProfile& ActiveProfile();

// Whether a row is installed (for code that may run before start-up).
bool HasActiveProfile();

}  // namespace hostlink
