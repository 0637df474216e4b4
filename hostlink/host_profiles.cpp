/*
 * Builds the table of host-link rows and picks the running program's one. Each builder starts from
 * a default-constructed profile, so a field it leaves alone keeps the struct's default; all but
 * the gateway's go through LineDriver and then override single fields. InstallProfile looks the
 * row up, keeps a pointer to it and hands its dialect to the packet writers, so it has to run
 * before the first packet is built. Readers then go through ActiveProfile.
 */
#include "hostlink/host_profile.h"

#include <array>
#include <stdexcept>

namespace hostlink {
namespace {

// Filled field by field rather than through LineDriver: its key/value error line has its own
// prefix, and a bad packet empties the whole buffer here.
HostLinkProfile GatewayLink() {
  HostLinkProfile p;
  p.program = Program::GatewayLink;
  p.greetingTag = "Vera:";
  p.connectingLine = "Vera PNX connecting...";
  p.malformedLine = "vera: Received malformed packet from host";
  p.unreadableKeyValueLine = "vera: unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  p.emptiesBufferAfterBadPacket = true;
  p.logsThroughKeyValueLines = true;
  p.quitLineQ = "The Vera pnx has been asked to quit. (1)";
  p.quitLineP = "The Vera pnx has been asked to quit. (2)";
  p.refusalLine = RefusalLine::WithCommandName;
  return p;
}

// The programs that share the lighting bridge's framing: incomplete key/value
// packets are logged, a bad common packet is dropped alone.
HostLinkProfile LineDriver(Program program, std::string tag, std::optional<std::string> connecting,
                           std::string malformed, std::string pnx_name) {
  HostLinkProfile p;
  p.program = program;
  p.greetingTag = std::move(tag);
  p.connectingLine = std::move(connecting);
  p.malformedLine = std::move(malformed);
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  // Only the number tells which command ended the program: "rosim" gives "The rosim pnx has been
  // asked to quit. (1)" for Q and "(2)" for P.
  p.quitLineQ = "The " + pnx_name + " pnx has been asked to quit. (1)";
  p.quitLineP = "The " + pnx_name + " pnx has been asked to quit. (2)";
  return p;
}

HostLinkProfile LampBridge() {
  // With nullopt no connecting line is logged.
  auto p = LineDriver(Program::LampBridge, "PhillipsHue:", std::nullopt,
                      "Phillips Hue Bridge: Received malformed packet from host", "Phillips Hue Bridge");
  p.rawData = RawDataHandling::Ignore;
  return p;
}

HostLinkProfile ThermoLine() {
  auto p = LineDriver(Program::ThermoLine, "qtherm:", "QTherm PNX connecting...",
                      "QTherm: Received malformed packet from host", "qTherm");
  p.deviceDebugLine = DeviceDebugLine::BeforeLog;
  p.rawData = RawDataHandling::PortThenDebugLine;
  return p;
}

HostLinkProfile DetectorLink() {
  auto p = LineDriver(Program::DetectorLink, "arduino:", "rosim PNX connecting...",
                      "rosim: Received malformed packet from host", "rosim");
  p.deviceDebugLine = DeviceDebugLine::AfterLog;
  p.rawData = RawDataHandling::DebugLineThenPort;
  return p;
}

HostLinkProfile BoardLine() {
  // Shares the greeting tag "arduino:" with DetectorLink, so the greeting alone does not tell the
  // two programs apart; their log texts do.
  auto p = LineDriver(Program::BoardLine, "arduino:", "arduino PNX connecting...",
                      "arduino: Received malformed packet from host", "arduino");
  p.deviceDebugLine = DeviceDebugLine::AfterLog;
  p.rawData = RawDataHandling::DebugLineThenPort;
  return p;
}

HostLinkProfile TagReader() {
  auto p = LineDriver(Program::TagReader, "RFID:", "RFID PNX connecting...",
                      "RFID: Received malformed packet from host", "RFID");
  p.keyValueFraming = KeyValueFraming::Announced;
  // Overrides must follow the LineDriver call, which has set this to true.
  p.logsIncompleteKeyValue = false;
  p.rawData = RawDataHandling::Ignore;
  return p;
}

HostLinkProfile RangeFinder() {
  auto p = LineDriver(Program::RangeFinder, "MaxSonar:", "MaxSonar PNX connecting...",
                      "MaxSonar: Received malformed packet from host", "MaxSonar");
  p.keyValueFraming = KeyValueFraming::None;
  p.logsIncompleteKeyValue = false;
  p.printsPipeError = false;
  p.quitLineQ = "The MaxSonar pnx has been asked to quit. (command quit)";
  p.quitLineP = "The MaxSonar pnx has been asked to quit. (command ping)";
  p.debugFlagInCommandSupport = true;
  p.debugOnLine = "MaxSonar debug mode now ON";
  p.debugOffLine = "MaxSonar debug mode now OFF";
  p.rawData = RawDataHandling::Ignore;
  // A "Z" command then ends in level, param1 and param2: nine body bytes plus three, padded to 13,
  // make a 16-byte packet, where the eight-byte double would make 20.
  p.dialect.writesMeasurementTail = false;
  return p;
}

HostLinkProfile MeterLine() {
  auto p = LineDriver(Program::MeterLine, "multimeter 0.0:", "Multimeter PNX connecting...",
                      "Received malformed packet from host", "Multimeter");
  p.keyValueFraming = KeyValueFraming::ByteOrderFromFlags;
  p.logsIncompleteKeyValue = false;
  // One text for both commands, so the log does not show whether Q or P stopped the program.
  p.quitLineQ = p.quitLineP = "The Multimeter pnx has been asked to quit.";
  // The meter's own debug lines read the flag here, not in Globals.
  p.debugFlagInCommandSupport = true;
  p.debugToggleLevel = 3;
  p.rawData = RawDataHandling::RefuseOneWayMeter;
  // Changes only the first byte written; GetRawMultipacket still writes its lengths low byte
  // first.
  p.dialect.keyValueHeader = 'j';
  p.dialect.valueLengthsFollowFlags = false;
  return p;
}

HostLinkProfile ShadeLine() {
  auto p = LineDriver(Program::ShadeLine, "SOMFY:", std::nullopt, "somfy: Received malformed packet from host",
                      "somfy");
  p.longLogCutTo = 250;
  p.logsDebugToggle = false;
  p.rawData = RawDataHandling::PortOnly;
  p.logsEveryCommandInDebug = true;
  return p;
}

// Built once, on the first call, and kept until the process ends, so references and pointers to
// rows stay valid. The array size must grow with the list: a size larger than the list would add
// default rows that name no real program.
const std::array<HostLinkProfile, 9>& AllProfiles() {
  static const std::array<HostLinkProfile, 9> profiles{GatewayLink(), LampBridge(), ThermoLine(),
                                                       DetectorLink(), BoardLine(),  TagReader(),
                                                       RangeFinder(), MeterLine(),  ShadeLine()};
  return profiles;
}

// Points into the table and owns nothing; null until a row is installed.
const HostLinkProfile* active = nullptr;

}  // namespace

// Returns a reference into the table, not a copy, and throws when no row names the program.
const HostLinkProfile& ProfileFor(Program program) {
  for (const auto& profile : AllProfiles()) {
    if (profile.program == program) return profile;
  }
  throw std::invalid_argument("no host link profile for this program");
}

// The lookup throws before anything is assigned, so a failed install leaves the previous row and
// dialect in force.
void InstallProfile(Program program) {
  active = &ProfileFor(program);
  SetPacketDialect(active->dialect);
}

// Until a row is installed this answers with the gateway's row, whose untouched dialect matches
// the standard one in force by then.
const HostLinkProfile& ActiveProfile() { return active ? *active : ProfileFor(Program::GatewayLink); }

}  // namespace hostlink
