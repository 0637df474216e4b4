// Where the driver programs differ in their host link: texts and a few
// small choices of one implementation. Each program installs its profile once
// at start-up, before it opens the host connection.
#pragma once

#include <optional>
#include <string>

#include "hostlink/packet_dialect.h"

namespace hostlink {

enum class Program {
  GatewayLink,   // controller reached over HTTP (long poll)
  LampBridge,    // lighting bridge reached over HTTP
  ThermoLine,    // home-made thermostat, line protocol
  DetectorLink,  // vehicle-detector access point
  BoardLine,     // companion sketch on a micro-controller board
  TagReader,     // RFID tag readers
  RangeFinder,   // ultrasonic range finder
  MeterLine,     // multimeter display packets
  ShadeLine,     // shade remote-control interface
};

// How key/value packets are recognised in the host's byte stream.
enum class KeyValueFraming {
  Standard,           // "J"/"j" heads the buffer; 16-bit little-endian length
  Announced,          // as Standard, logging "we think we're in a multipacket" each time
  None,               // every packet is read as a common packet
  ByteOrderFromFlags, // length byte order from bit 7 of the flags byte
};

// What the dispatcher's debug command does besides toggling the flag.
enum class DeviceDebugLine { None, BeforeLog, AfterLog };

// What the dispatcher does with a raw-data ("X") command.
enum class RawDataHandling {
  DebugLineOnly,      // the debug line in debug mode, nothing else
  Ignore,
  PortThenDebugLine,  // to the device port, then the debug line
  DebugLineThenPort,
  PortOnly,
  RefuseOneWayMeter,  // three lines explaining that nothing can be sent
};

// The line logged for a unit command the driver object did not handle.
enum class RefusalLine { WithCommandName, Plain };

struct HostLinkProfile {
  Program program = Program::GatewayLink;

  // --- connection and framing ---
  std::string greetingTag;
  std::optional<std::string> connectingLine;  // logged at level 2 once connected
  std::string malformedLine;                  // level 4
  std::string unreadableKeyValueLine;         // level 1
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
  std::string quitLineQ;
  std::string quitLineP;
  bool debugFlagInCommandSupport = false;  // toggles CommandSupportModule::DebugMode
  bool logsDebugToggle = true;
  std::string debugOnLine = "DEBUG MODE ON";
  std::string debugOffLine = "DEBUG MODE OFF";
  int debugToggleLevel = 4;
  DeviceDebugLine deviceDebugLine = DeviceDebugLine::None;
  RawDataHandling rawData = RawDataHandling::DebugLineOnly;
  RefusalLine refusalLine = RefusalLine::Plain;
  bool logsEveryCommandInDebug = false;

  PacketDialect dialect;
};

// The profile of a program.
const HostLinkProfile& ProfileFor(Program program);

// Makes `program` the running program: its profile and packet dialect.
void InstallProfile(Program program);
// The running program's profile (gatewaylink's until one is installed).
const HostLinkProfile& ActiveProfile();

}  // namespace hostlink
