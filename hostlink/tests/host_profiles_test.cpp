/*
 * Pins what each program's host-link row must hold, as literal tables compared field by field with
 * what ProfileFor returns. Three tables cover the socket texts and framing, the dispatcher's
 * choices and the packet dialect; a test walks each one and puts the program's name into the
 * trace, so a failure says which row is wrong. An expected value that a program has no use for is
 * left unset and its comparison skipped. The last test installs the programs in turn, which
 * changes state shared by the whole process, and therefore ends by installing a known program
 * again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hostlink/host_profile.h"
#include "hostlink/packet_dialect.h"

namespace {

using hostlink::DeviceDebugLine;
using hostlink::KeyValueFraming;
using hostlink::Program;
using hostlink::RawDataHandling;
using hostlink::RefusalLine;

// Walked by the installing test alone; the three tables list their programs themselves. A new
// program has to be entered here and in each table by hand, because a loop over a list cannot
// notice a program that the list lacks.
constexpr Program kPrograms[] = {
    Program::GatewayLink, Program::LampBridge,  Program::ThermoLine, Program::DetectorLink, Program::BoardLine,
    Program::TagReader,   Program::RangeFinder, Program::MeterLine,  Program::ShadeLine,
};

// --- Host socket: greeting, lines of the framing, framing variant ---------

struct SocketRow {
  // The key handed to ProfileFor. It is also compared with the row that comes back, so a lookup
  // that returns a neighbour's row fails at once, before its texts are compared.
  Program program;
  // Used for the failure trace and never compared with the profile.
  const char* name;
  std::string greetingTag;
  // Unlike unreadableKeyValueLine below, an unset value here is itself an expectation: it is
  // compared as it stands, so a row expecting none fails if the profile has a connecting line.
  std::optional<std::string> connectingLine;
  std::string malformedLine;
  KeyValueFraming keyValueFraming;
  // True in this table for exactly the rows with Standard framing; the Announced, None and
  // ByteOrderFromFlags rows expect false.
  bool logsIncompleteKeyValue;
  // Unset where the program reads no key/value packets.
  std::optional<std::string> unreadableKeyValueLine;
  // Decides what happens to bytes that follow a bad packet in the buffer, so a change here alters
  // which later packets get dispatched, not just what is logged.
  bool emptiesBufferAfterBadPacket;
  int longLogCutTo;  // 0: 240-byte pieces
  bool printsPipeError;
  bool logsThroughKeyValueLines;
};

// Each row spells out each field, even where neighbours agree, so one program can change without
// touching another. Near-equal rows are no slip to be merged: DetectorLink and BoardLine share the
// greeting tag "arduino:" but differ in their connecting and malformed lines. GatewayLink alone
// empties the buffer and logs through key/value lines, ShadeLine alone has a log cut of 250, and
// RangeFinder alone expects no pipe error to be printed.
const SocketRow kSocketRows[] = {
    {.program = Program::GatewayLink,
     .name = "gatewaylink",
     .greetingTag = "Vera:",
     .connectingLine = "Vera PNX connecting...",
     .malformedLine = "vera: Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::Standard,
     .logsIncompleteKeyValue = true,
     .unreadableKeyValueLine = "vera: unable to parse multipacket",
     .emptiesBufferAfterBadPacket = true,
     .longLogCutTo = 0,
     .printsPipeError = true,
     .logsThroughKeyValueLines = true},
    {.program = Program::LampBridge,
     .name = "lampbridge",
     .greetingTag = "PhillipsHue:",
     .connectingLine = std::nullopt,
     .malformedLine = "Phillips Hue Bridge: Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::Standard,
     .logsIncompleteKeyValue = true,
     .unreadableKeyValueLine = "unable to parse multipacket",
     .emptiesBufferAfterBadPacket = false,
     .longLogCutTo = 0,
     .printsPipeError = true,
     .logsThroughKeyValueLines = false},
    {.program = Program::ThermoLine,
     .name = "thermoline",
     .greetingTag = "qtherm:",
     .connectingLine = "QTherm PNX connecting...",
     .malformedLine = "QTherm: Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::Standard,
     .logsIncompleteKeyValue = true,
     .unreadableKeyValueLine = "unable to parse multipacket",
     .emptiesBufferAfterBadPacket = false,
     .longLogCutTo = 0,
     .printsPipeError = true,
     .logsThroughKeyValueLines = false},
    {.program = Program::DetectorLink,
     .name = "detectorlink",
     .greetingTag = "arduino:",
     .connectingLine = "rosim PNX connecting...",
     .malformedLine = "rosim: Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::Standard,
     .logsIncompleteKeyValue = true,
     .unreadableKeyValueLine = "unable to parse multipacket",
     .emptiesBufferAfterBadPacket = false,
     .longLogCutTo = 0,
     .printsPipeError = true,
     .logsThroughKeyValueLines = false},
    {.program = Program::BoardLine,
     .name = "boardline",
     .greetingTag = "arduino:",
     .connectingLine = "arduino PNX connecting...",
     .malformedLine = "arduino: Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::Standard,
     .logsIncompleteKeyValue = true,
     .unreadableKeyValueLine = "unable to parse multipacket",
     .emptiesBufferAfterBadPacket = false,
     .longLogCutTo = 0,
     .printsPipeError = true,
     .logsThroughKeyValueLines = false},
    {.program = Program::TagReader,
     .name = "tagreader",
     .greetingTag = "RFID:",
     .connectingLine = "RFID PNX connecting...",
     .malformedLine = "RFID: Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::Announced,
     .logsIncompleteKeyValue = false,
     .unreadableKeyValueLine = "unable to parse multipacket",
     .emptiesBufferAfterBadPacket = false,
     .longLogCutTo = 0,
     .printsPipeError = true,
     .logsThroughKeyValueLines = false},
    {.program = Program::RangeFinder,
     .name = "rangefinder",
     .greetingTag = "MaxSonar:",
     .connectingLine = "MaxSonar PNX connecting...",
     .malformedLine = "MaxSonar: Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::None,
     .logsIncompleteKeyValue = false,
     .unreadableKeyValueLine = std::nullopt,
     .emptiesBufferAfterBadPacket = false,
     .longLogCutTo = 0,
     .printsPipeError = false,
     .logsThroughKeyValueLines = false},
    {.program = Program::MeterLine,
     .name = "meterline",
     .greetingTag = "multimeter 0.0:",
     .connectingLine = "Multimeter PNX connecting...",
     .malformedLine = "Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::ByteOrderFromFlags,
     .logsIncompleteKeyValue = false,
     .unreadableKeyValueLine = "unable to parse multipacket",
     .emptiesBufferAfterBadPacket = false,
     .longLogCutTo = 0,
     .printsPipeError = true,
     .logsThroughKeyValueLines = false},
    {.program = Program::ShadeLine,
     .name = "shadeline",
     .greetingTag = "SOMFY:",
     .connectingLine = std::nullopt,
     .malformedLine = "somfy: Received malformed packet from host",
     .keyValueFraming = KeyValueFraming::Standard,
     .logsIncompleteKeyValue = true,
     .unreadableKeyValueLine = "unable to parse multipacket",
     .emptiesBufferAfterBadPacket = false,
     .longLogCutTo = 250,
     .printsPipeError = true,
     .logsThroughKeyValueLines = false},
};

// The comparisons are EXPECT and not ASSERT, so one wrong field does not hide the others of that
// row or the rows after it.
TEST(HostProfiles, SocketTextsAndFramingPerProgram) {
  for (const auto& row : kSocketRows) {
    SCOPED_TRACE(row.name);
    const auto& p = hostlink::ProfileFor(row.program);
    EXPECT_EQ(p.program, row.program);
    EXPECT_EQ(p.greetingTag, row.greetingTag);
    EXPECT_EQ(p.connectingLine, row.connectingLine);
    EXPECT_EQ(p.malformedLine, row.malformedLine);
    EXPECT_EQ(p.keyValueFraming, row.keyValueFraming);
    EXPECT_EQ(p.logsIncompleteKeyValue, row.logsIncompleteKeyValue);
    // A program with KeyValueFraming::None has no such line to state. RangeFinder leaves it unset,
    // and whatever its profile holds in that field passes.
    if (row.unreadableKeyValueLine) {
      EXPECT_EQ(p.unreadableKeyValueLine, *row.unreadableKeyValueLine);
    }
    EXPECT_EQ(p.emptiesBufferAfterBadPacket, row.emptiesBufferAfterBadPacket);
    EXPECT_EQ(p.longLogCutTo, row.longLogCutTo);
    EXPECT_EQ(p.printsPipeError, row.printsPipeError);
    EXPECT_EQ(p.logsThroughKeyValueLines, row.logsThroughKeyValueLines);
  }
}

// --- Dispatcher: quit lines, debug command, raw data, refusal line --------

struct DebugCommand {
  // Says where the flag lives that the debug command toggles: RangeFinder and MeterLine expect it
  // in command support, the other rows in Globals.
  bool flagInCommandSupport = false;  // else Globals::DebugMode
  // When false, the two lines and the level below are not compared, so a row may leave them at
  // their defaults.
  bool logged = false;
  // The lines and their level, where the toggle is logged.
  const char* onLine = nullptr;
  const char* offLine = nullptr;
  int level = 0;
  // Compared whether or not the toggle is logged, which is why a row that logs nothing, such as
  // ShadeLine, still states it.
  DeviceDebugLine deviceLine = DeviceDebugLine::None;
};

// One program's expected answers to commands meant for the driver itself, to raw data and to
// refused unit commands. As in SocketRow, name only labels failures.
struct DispatchRow {
  Program program;
  const char* name;
  std::string quitLineQ;
  std::string quitLineP;
  DebugCommand debug;
  RawDataHandling rawData;
  // Unset where unit commands never reach a refusal.
  std::optional<RefusalLine> refusalLine;
  // Separate from debug.logged: ShadeLine does not log the toggle, yet expects every command to be
  // logged while debug mode is on.
  bool logsEveryCommandInDebug;
};

// Quit lines differ in more than the program's name: most rows end in (1) and (2), RangeFinder
// names the command, and MeterLine has the same text for both, so for that program the log cannot
// tell the two commands apart. MeterLine is also the one row with toggle level 3 instead of 4. The
// order in which raw data reaches the port and the debug line is part of the expectation:
// ThermoLine has the port first, DetectorLink and BoardLine the debug line first.
const DispatchRow kDispatchRows[] = {
    {.program = Program::GatewayLink,
     .name = "gatewaylink",
     .quitLineQ = "The Vera pnx has been asked to quit. (1)",
     .quitLineP = "The Vera pnx has been asked to quit. (2)",
     .debug = {.flagInCommandSupport = false,
               .logged = true,
               .onLine = "DEBUG MODE ON",
               .offLine = "DEBUG MODE OFF",
               .level = 4,
               .deviceLine = DeviceDebugLine::None},
     .rawData = RawDataHandling::DebugLineOnly,
     .refusalLine = RefusalLine::WithCommandName,
     .logsEveryCommandInDebug = false},
    {.program = Program::LampBridge,
     .name = "lampbridge",
     .quitLineQ = "The Phillips Hue Bridge pnx has been asked to quit. (1)",
     .quitLineP = "The Phillips Hue Bridge pnx has been asked to quit. (2)",
     .debug = {.flagInCommandSupport = false,
               .logged = true,
               .onLine = "DEBUG MODE ON",
               .offLine = "DEBUG MODE OFF",
               .level = 4,
               .deviceLine = DeviceDebugLine::None},
     .rawData = RawDataHandling::Ignore,
     .refusalLine = std::nullopt,
     .logsEveryCommandInDebug = false},
    {.program = Program::ThermoLine,
     .name = "thermoline",
     .quitLineQ = "The qTherm pnx has been asked to quit. (1)",
     .quitLineP = "The qTherm pnx has been asked to quit. (2)",
     .debug = {.flagInCommandSupport = false,
               .logged = true,
               .onLine = "DEBUG MODE ON",
               .offLine = "DEBUG MODE OFF",
               .level = 4,
               .deviceLine = DeviceDebugLine::BeforeLog},
     .rawData = RawDataHandling::PortThenDebugLine,
     .refusalLine = RefusalLine::Plain,
     .logsEveryCommandInDebug = false},
    {.program = Program::DetectorLink,
     .name = "detectorlink",
     .quitLineQ = "The rosim pnx has been asked to quit. (1)",
     .quitLineP = "The rosim pnx has been asked to quit. (2)",
     .debug = {.flagInCommandSupport = false,
               .logged = true,
               .onLine = "DEBUG MODE ON",
               .offLine = "DEBUG MODE OFF",
               .level = 4,
               .deviceLine = DeviceDebugLine::AfterLog},
     .rawData = RawDataHandling::DebugLineThenPort,
     .refusalLine = RefusalLine::Plain,
     .logsEveryCommandInDebug = false},
    {.program = Program::BoardLine,
     .name = "boardline",
     .quitLineQ = "The arduino pnx has been asked to quit. (1)",
     .quitLineP = "The arduino pnx has been asked to quit. (2)",
     .debug = {.flagInCommandSupport = false,
               .logged = true,
               .onLine = "DEBUG MODE ON",
               .offLine = "DEBUG MODE OFF",
               .level = 4,
               .deviceLine = DeviceDebugLine::AfterLog},
     .rawData = RawDataHandling::DebugLineThenPort,
     .refusalLine = RefusalLine::Plain,
     .logsEveryCommandInDebug = false},
    {.program = Program::TagReader,
     .name = "tagreader",
     .quitLineQ = "The RFID pnx has been asked to quit. (1)",
     .quitLineP = "The RFID pnx has been asked to quit. (2)",
     .debug = {.flagInCommandSupport = false,
               .logged = true,
               .onLine = "DEBUG MODE ON",
               .offLine = "DEBUG MODE OFF",
               .level = 4,
               .deviceLine = DeviceDebugLine::None},
     .rawData = RawDataHandling::Ignore,
     .refusalLine = std::nullopt,
     .logsEveryCommandInDebug = false},
    {.program = Program::RangeFinder,
     .name = "rangefinder",
     .quitLineQ = "The MaxSonar pnx has been asked to quit. (command quit)",
     .quitLineP = "The MaxSonar pnx has been asked to quit. (command ping)",
     .debug = {.flagInCommandSupport = true,
               .logged = true,
               .onLine = "MaxSonar debug mode now ON",
               .offLine = "MaxSonar debug mode now OFF",
               .level = 4,
               .deviceLine = DeviceDebugLine::None},
     .rawData = RawDataHandling::Ignore,
     .refusalLine = std::nullopt,
     .logsEveryCommandInDebug = false},
    {.program = Program::MeterLine,
     .name = "meterline",
     .quitLineQ = "The Multimeter pnx has been asked to quit.",
     .quitLineP = "The Multimeter pnx has been asked to quit.",
     .debug = {.flagInCommandSupport = true,
               .logged = true,
               .onLine = "DEBUG MODE ON",
               .offLine = "DEBUG MODE OFF",
               .level = 3,
               .deviceLine = DeviceDebugLine::None},
     .rawData = RawDataHandling::RefuseOneWayMeter,
     .refusalLine = std::nullopt,
     .logsEveryCommandInDebug = false},
    {.program = Program::ShadeLine,
     .name = "shadeline",
     .quitLineQ = "The somfy pnx has been asked to quit. (1)",
     .quitLineP = "The somfy pnx has been asked to quit. (2)",
     .debug = {.flagInCommandSupport = false, .logged = false, .deviceLine = DeviceDebugLine::None},
     .rawData = RawDataHandling::PortOnly,
     .refusalLine = std::nullopt,
     .logsEveryCommandInDebug = true},
};

// Reads the nested debug group of the expected row against the flat debug fields of the profile.
TEST(HostProfiles, DispatcherTextsAndChoicesPerProgram) {
  for (const auto& row : kDispatchRows) {
    SCOPED_TRACE(row.name);
    const auto& p = hostlink::ProfileFor(row.program);
    EXPECT_EQ(p.quitLineQ, row.quitLineQ);
    EXPECT_EQ(p.quitLineP, row.quitLineP);
    EXPECT_EQ(p.debugFlagInCommandSupport, row.debug.flagInCommandSupport);
    EXPECT_EQ(p.logsDebugToggle, row.debug.logged);
    // Guards more than relevance: in a row without logging onLine and offLine are still null
    // pointers, which must not be compared as texts.
    if (row.debug.logged) {
      EXPECT_EQ(p.debugOnLine, row.debug.onLine);
      EXPECT_EQ(p.debugOffLine, row.debug.offLine);
      EXPECT_EQ(p.debugToggleLevel, row.debug.level);
    }
    EXPECT_EQ(p.deviceDebugLine, row.debug.deviceLine);
    EXPECT_EQ(p.rawData, row.rawData);
    // Five programs leave this unset, and nothing is demanded of their profile's refusal line,
    // which always has some value there.
    if (row.refusalLine) {
      EXPECT_EQ(p.refusalLine, *row.refusalLine);
    }
    EXPECT_EQ(p.logsEveryCommandInDebug, row.logsEveryCommandInDebug);
  }
}

// --- Packet dialect -------------------------------------------------------

struct DialectRow {
  Program program;
  const char* name;
  // Unset for the program that writes no key/value packets.
  std::optional<char> keyValueHeader;
  // Checked only in rows that have a keyValueHeader. The true in the RangeFinder row fills the
  // column and is not an expectation.
  bool valueLengthsFollowFlags;
  bool writesMeasurementTail;
};

// MeterLine differs twice: its header is a lower-case 'j', and its value lengths do not follow the
// flags. The header is compared as a character, so 'J' and 'j' are different values here.
const DialectRow kDialectRows[] = {
    {Program::GatewayLink, "gatewaylink", 'J', true, true},
    {Program::LampBridge, "lampbridge", 'J', true, true},
    {Program::ThermoLine, "thermoline", 'J', true, true},
    {Program::DetectorLink, "detectorlink", 'J', true, true},
    {Program::BoardLine, "boardline", 'J', true, true},
    {Program::TagReader, "tagreader", 'J', true, true},
    {Program::RangeFinder, "rangefinder", std::nullopt, true, false},
    {Program::MeterLine, "meterline", 'j', false, true},
    {Program::ShadeLine, "shadeline", 'J', true, true},
};

// The measurement tail is compared outside the condition, since it is expected of every row,
// including the program that writes no key/value packets.
TEST(HostProfiles, PacketDialectPerProgram) {
  for (const auto& row : kDialectRows) {
    SCOPED_TRACE(row.name);
    const auto& dialect = hostlink::ProfileFor(row.program).dialect;
    if (row.keyValueHeader) {
      EXPECT_EQ(dialect.keyValueHeader, *row.keyValueHeader);
      EXPECT_EQ(dialect.valueLengthsFollowFlags, row.valueLengthsFollowFlags);
    }
    EXPECT_EQ(dialect.writesMeasurementTail, row.writesMeasurementTail);
  }
}

// Covers the step from table to running program: after InstallProfile, code that asks for the
// active profile and code that asks for the packet dialect must both see the program just
// installed. Going through the programs one after another also shows that a second installation
// replaces the first.
TEST(HostProfiles, InstallingAProgramMakesItsProfileAndDialectCurrent) {
  for (const Program program : kPrograms) {
    hostlink::InstallProfile(program);
    const auto& profile = hostlink::ProfileFor(program);
    // Compares addresses, not contents: the active profile has to be the very object that
    // ProfileFor refers to. An equal copy would fail.
    EXPECT_EQ(&hostlink::ActiveProfile(), &profile);
    // The dialect is read through an accessor of its own, outside the hostlink namespace, so it
    // could go stale while ActiveProfile is right. Its three fields are compared one by one.
    EXPECT_EQ(CurrentPacketDialect().keyValueHeader, profile.dialect.keyValueHeader);
    EXPECT_EQ(CurrentPacketDialect().valueLengthsFollowFlags, profile.dialect.valueLengthsFollowFlags);
    EXPECT_EQ(CurrentPacketDialect().writesMeasurementTail, profile.dialect.writesMeasurementTail);
  }
  // The loop ends with ShadeLine installed. Putting GatewayLink back gives tests that run later in
  // this process the same starting point whatever the loop's last entry is.
  hostlink::InstallProfile(Program::GatewayLink);
}

}  // namespace
