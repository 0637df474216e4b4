// Readable texts for packets: command and error code descriptions, the
// one-line summary and the multi-line dump used in logs.

#include "hostlink/command_descriptions.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "hostlink/quillard_command.h"
#include "runtime/text.h"

namespace objCommandSupport {

// Plain variables, not constants: SecurityDescription reads them through pointers on every call,
// so a newly assigned code counts from the next description on.
std::string kCommSecurityMinAlarm;
std::string kCommSecurityMinSafe;
std::string kCommSecurityMaxAlarm;
std::string kCommSecurityMaxSafe;
std::string kCommSecurityMotion;
std::string kCommSecurityNoMotion;

}  // namespace objCommandSupport

namespace {

// Both views point at string literals, which live as long as the program, so the tables can be
// constexpr and need no allocation.
struct Description {
  std::string_view code;
  std::string_view text;
};

// Commands of the Ninja camera mount (header "N").
constexpr Description kCameraMountCommands[] = {
    {"L", "center"},
    {"M", "center with program"},
    {"`", "pan left"},
    {"A", "pan right"},
    {"D", "position 1"},
    {"E", "program position 1"},
    {"F", "position 2"},
    {"G", "program position 2"},
    {"H", "position 3"},
    {"I", "program position 3"},
    {"J", "position 4"},
    {"K", "program position 4"},
    {"N", "sweep"},
    {"O", "program sweep"},
    {"C", "tilt down"},
    {"B", "tilt up"},
};

// Commands addressed to the driver itself (flag CCM).
constexpr Description kDriverCommands[] = {
    {"O", "Open a Port"},
    {"C", "Close a port"},
    {"R", "R"},
    {"P", "Ping"},
    {"Q", "polite interface shutdown command"},
    {"D", "Toggle the Debug State"},
    {"X", "Send Raw Data"},
    {"A", "Turn off monitor mode"},
    {"B", "Set base house code for LynxX-Port"},
    {"S", "Sample All Analogs"},
    {"M", "Turn ON monitor only mode"},
    {"F", "Set time filter for de-bouncing"},
    {"G", "Disable Wireless security events"},
    {"I", "Resume normal wireless processing"},
    {"E", "Enable Wireless security events"},
    {"H", "Enable Wireless Stealth Mode"},
    {"V", "Set receiver sensitivity"},
    {"L", "Set transmitter output amplitude"},
};

// X10 powerline function codes.
constexpr Description kX10Functions[] = {
    {"0", "All Units Off"},  {"1", "All Lights On"},  {"2", "ON"},
    {"3", "OFF"},            {"4", "DIM"},            {"5", "BRIGHT"},
    {"6", "All Lights Off"}, {"7", "Extended Code"},  {"8", "Hail Request"},
    {"9", "Hail Ack"},       {"A", "Preset Dim 0"},   {"B", "Preset Dim 1"},
    {"C", "Extended Data"},  {"D", "Status On"},      {"E", "Status Off"},
    {"F", "Status Request"},
};

// Error codes that an X10 interface reports in an "E" packet.
constexpr Description kErrorCodes[] = {
    {"1", "Powerline reception error"},
    {"2", "Bad command received from Mac"},
    {"3", "Bad data received from Mac"},
    {"4", "X10 collision detected during transmission"},
    {"5", "Powerline transmission failure (time out)"},
    {"6", "Lost transmission echoes from TW523"},
    {"7", "Receive overrun of data from Mac"},
    {"8", "Power Failure at controller"},
    {"9", "Power restored at controller"},
};

// Used by DebugString alone; a header without a row here is shown there as "UNKNOWN" with its text
// in parentheses.
constexpr Description kHeaderNames[] = {
    {"X", "Development (X)"},
    {"Y", "Development (Y)"},
    {"L", "Direct log: (L)"},
    {"E", "pnx error: (E)"},
    {"A", "shell echo of packet, ignored: ( A)"},
};

// First matching row, comparing without regard to letter case.
template <size_t N>
std::optional<std::string> Lookup(const Description (&table)[N], const std::string& code) {
  // The whole code must match, not just its first character: "a" finds the row of "A", but "A1"
  // finds none. No match gives nullopt, so each caller can word its own fallback.
  for (const auto& row : table) {
    if (rt::EqualsNoCase(code, row.code)) return std::string(row.text);
  }
  return std::nullopt;
}

// The first byte in upper-case hexadecimal without a leading zero; "0" for
// empty text.
std::string FirstByteHex(const std::string& text) {
  // The cast keeps bytes from 0x80 up positive. Without it, where char is signed, 0xE9 would be
  // widened to a large number instead of 233, and its digits would not fit. At most 255 means two
  // digits, so three characters with the terminator are enough. A carriage return gives "D".
  const unsigned value = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%X", value);
  return hex;
}

// Empty text means that no security code matched; GetCommandCodeDescription relies on that to go
// on to its last fallback.
std::string SecurityDescription(const std::string& command) {
  // Checked in this order, which differs from the order of declaration.
  const std::pair<const std::string*, const char*> rows[] = {
      {&objCommandSupport::kCommSecurityMinSafe, "Safe Condition"},
      {&objCommandSupport::kCommSecurityMinAlarm, "Alarm Condition"},
      {&objCommandSupport::kCommSecurityMaxSafe, "Safe Condition"},
      {&objCommandSupport::kCommSecurityMaxAlarm, "Alarm Condition"},
      {&objCommandSupport::kCommSecurityMotion, "MOTION"},
      {&objCommandSupport::kCommSecurityNoMotion, "no motion"},
  };
  // The first equal code wins, so if a safe and an alarm code were set to the same text, the safe
  // description would be given.
  for (const auto& [code, text] : rows) {
    if (rt::EqualsNoCase(command, *code)) return text;
  }
  return {};
}

// Gives local time, such as "14:05:09 2001-02-03". localtime_r fills the caller's own structure,
// so calls from several threads do not overwrite each other's result.
std::string TimeAndDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  // A four-digit year needs 19 characters, well within the buffer. strftime returns 0 if the text
  // does not fit, which would give an empty string.
  const size_t length = std::strftime(text, sizeof text, "%H:%M:%S %Y-%m-%d", &local);
  return std::string(text, length);
}

const char* Digit(bool flag) { return flag ? "1" : "0"; }

}  // namespace

// The same letter means different things depending on the packet, so the header and the flag
// decide the table before the code is looked up. "D" is "position 1" for header "N", "Toggle the
// Debug State" with fCCM set, and "Status On" otherwise. A code missing from its table is reported
// as unknown and not tried in the next one.
std::string cQuillardCommand::GetCommandCodeDescription() const {
  if (rt::EqualsNoCase(Header, "N")) {
    if (auto text = Lookup(kCameraMountCommands, Command)) return *text;
    return "UNKNOWN Ninja command (" + FirstByteHex(Command) + ")";
  }
  if (fCCM) {
    if (auto text = Lookup(kDriverCommands, Command)) return *text;
    return "Unknown CCM code";
  }
  // X10 functions come before the security codes, so a security code equal to one of the 16 X10
  // codes is described as the X10 function.
  if (auto text = Lookup(kX10Functions, Command)) return *text;
  if (auto text = SecurityDescription(Command); !text.empty()) return text;
  // Text and hexadecimal together keep an unprintable code recognisable. "Z" gives "UNKNOWN
  // COMMAND CODE: (Z) 0x5A".
  return "UNKNOWN COMMAND CODE: (" + Command + ") 0x" + FirstByteHex(Command);
}

std::string cQuillardCommand::GetErrorCodeDescription() const {
  if (auto text = Lookup(kErrorCodes, Code)) return *text;
  // Only the first byte is shown in hexadecimal: the code "12" gives "(12) 0x31".
  return "UNKNOWN ERROR CODE: (" + Code + ") 0x" + FirstByteHex(Code);
}

// Command "2" for house "A" and unit "1", stacked and wireless, reads "stacked ON for address A1
// (W)". The two marks appear only when their flags are set.
std::string cQuillardCommand::GetLogLine() const {
  std::string line;
  if (fStacked) line += "stacked ";
  line += GetCommandCodeDescription();
  line += " for address ";
  line += GetHouseCode() + GetUnitCode();
  if (fWireless) line += " (W)";
  return line;
}

// Lines end in a bare carriage return, the last one included, so a reader that splits at line
// feeds sees the whole dump as a single line.
std::string cQuillardCommand::DebugString() const {
  const std::string cr = "\r";
  const std::string indent(7, ' ');
  const std::string headerName = Lookup(kHeaderNames, Header).value_or("UNKNOWN (" + Header + ")");

  std::string text = "Packet Debug: " + TimeAndDate(TimeStamp) + cr;
  text += indent + "Header: " + headerName + cr;
  // The length stored in the packet object stands next to the size of the raw text, so that a
  // difference between them is easy to spot.
  text += indent + "Packet Length: " + std::to_string(PacketLength) +
          " RealLength: " + std::to_string(RawCommonCommand.size()) + cr;
  text += indent + "Version: " + Version + cr;
  text += indent + "Transaction ID: " + std::to_string(TransactionID) + cr;
  text += indent + "InterfaceType: " + InterfaceType + cr;
  text += indent + "UnitClass: " + UnitClass + cr;
  text += indent + "Code: " + Code + cr;
  text += indent + "Command: " + GetCommandCodeDescription() + cr;
  text += indent + "Address: " + GetHouseCode() + GetUnitCode() + cr;
  // The level and the flags share one line.
  text += indent + "Level: " + std::to_string(level) + indent + "DoTrans:" + Digit(fDoTransmit) +
          "  CCM:" + Digit(fCCM) + "  AddressOnly:" + Digit(fAddressOnly) +
          "  CommandOnly:" + Digit(fCommandOnly) + "  Wireless:" + Digit(fWireless) +
          "  Pass:" + Digit(fPassThrough) + cr;
  // The raw bytes go in as they are; the parentheses show where they begin and end, even with
  // spaces at the edges.
  text += indent + "raw command:(" + RawCommonCommand + ")" + cr;
  return text;
}
