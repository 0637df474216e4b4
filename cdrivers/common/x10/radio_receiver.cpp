/*
 * Takes a radio frame by its kind, drops it when it is short or its check bytes are wrong, and
 * turns the rest into 16-byte reports for the host. Every frame enters through ServeRadioFrame,
 * which checks the bytes before one of the three parsers sees them. The parsers compare the
 * decoded house, unit and command with the one remembered code, and that code and the window
 * decide whether a report goes out. Because this state is shared, a code of another kind in
 * between makes the next X10 copy a first copy again.
 */
#include "cdrivers/common/x10/radio_receiver.h"

#include <cstdio>

#include "cdrivers/common/hex.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/x10/x10_codes.h"
#include "cdrivers/common/x10/x10_radio.h"
#include "cdrivers/common/x10/x10_report.h"

namespace {

// Fills what the three kinds have in common. The caller still has to set function, house and unit,
// and the camera parser also overrides header, unit class and level.
X10ReportFields RadioFields(char interfaceType) {
  X10ReportFields f;
  f.interfaceType = interfaceType;
  f.unitClass = 'w';
  f.flags = kReportFlagAlways | kReportFlagRadio;
  f.level = 1;
  f.trailer1 = 'S';
  return f;
}

// The check bytes of a security frame (and of an 8-bit security remote's
// frame in the X10 kind): address XOR 0x0F, key XOR 0xFF.
bool HasSecurityCheckBytes(std::uint8_t a, std::uint8_t aCheck, std::uint8_t c, std::uint8_t cCheck) {
  // For address 0x3A and key 0x0C the check bytes must be 0x35 and 0xF3.
  return aCheck == (a ^ 0x0F) && cCheck == static_cast<std::uint8_t>(c ^ 0xFF);
}

}  // namespace

cRadioReceiver::cRadioReceiver(bool dumpX10Reports, cRepeatWindow::Now now)
    : dumpX10Reports_(dumpX10Reports), window_(std::move(now)) {
  // Half a second: a held button is reported twice a second.
  window_.SetLength(std::chrono::milliseconds(500));
}

int cRadioReceiver::ServeRadioFrame(std::uint8_t kind, const std::uint8_t* bytes, std::size_t count) {
  switch (kind) {
    case kRadioFrameX10: {
      if (count < 4) {
        LogMessage("Radio frame too short, dropped", kLogError);
        return 0;
      }
      const std::uint8_t a = bytes[0], notA = bytes[1], c = bytes[2], notC = bytes[3];
      // Security remotes with an 8-bit address send it in this kind too,
      // checked as the security sensors check theirs (address XOR 0x0F).
      if (HasSecurityCheckBytes(a, notA, c, notC)) {
        return parseSecurity(a, c) != 0 ? kRadioReportNotWritten : 0;
      }
      // A frame whose check bytes do not complement it was received badly:
      // decoding it would report a unit nobody pressed.
      if ((a & notA) != 0 || (c & notC) != 0) {
        LogDebug("Radio frame fails its check bytes, dropped");
        return 0;
      }
      parseMR26Msg(a, c);
      return 0;
    }
    case kRadioFrameSecurity:
      if (count < 4) {
        LogMessage("Security frame too short, dropped", kLogError);
        return 0;
      }
      // Such a frame would fail the key check below as well, since a good pair gives 0xFF; testing
      // it first only changes the log text.
      if ((bytes[2] ^ bytes[3]) == 0xFE) {
        LogDebug("Maybe have a DM10");
        return 0;
      }
      // A frame received badly would report a sensor event that never
      // happened.
      if (!HasSecurityCheckBytes(bytes[0], bytes[1], bytes[2], bytes[3])) {
        LogDebug("Security frame fails its check bytes, dropped");
        return 0;
      }
      return parseSecurity(bytes[0], bytes[2]) != 0 ? kRadioReportNotWritten : 0;
    case kRadioFrameCamera:
      if (count < 3) {
        LogMessage("Camera-mount frame too short, dropped", kLogError);
        return 0;
      }
      if ((bytes[1] & 0xF0) == 0) {
        LogDebug("Improperly formed Ninja command");
        return 0;
      }
      // The first byte is a check value computed from the house byte and the command byte, so
      // damage to either one shows up here.
      if (bytes[0] != x10::CameraMountCode(bytes[2], bytes[1])) {
        LogDebug("Camera-mount frame fails its check byte, dropped");
        return 0;
      }
      LogDebug("Received a Ninja RF command");
      return parseNinja(bytes[0], bytes[1], bytes[2]) != 0 ? kRadioReportNotWritten : 0;
    default:
      LogDebug("Unknown RF packet type");
      return 0;
  }
}

bool cRadioReceiver::SameAsLast(std::uint8_t house, std::uint8_t unit, std::uint8_t command) const {
  return house == lastHouse_ && unit == lastUnit_ && command == lastCommand_;
}

void cRadioReceiver::Remember(std::uint8_t house, std::uint8_t unit, std::uint8_t command) {
  lastHouse_ = house;
  lastUnit_ = unit;
  lastCommand_ = command;
}

// An illogical frame returns before anything is remembered, so it does not break up a run of good
// copies. The raw address is exempt from that test because its bits do not follow the usual
// layout.
void cRadioReceiver::parseMR26Msg(std::uint8_t a, std::uint8_t c) {
  if (a != x10::kRadioRawAddress && x10::IsIllogicalRadioFrame(a, c)) {
    ++protocolBreaks_;
    LogDebug("Protocol break -- illogical bits in message");
    return;
  }
  // DIM and BRIGHT carry no unit, so the decoder is given the remembered one: after B3 ON, a DIM
  // for house B is reported with unit digit "2".
  const x10::RadioCode code = x10::DecodeRadioCode(a, c, static_cast<char>(lastUnit_));
  const auto house = static_cast<std::uint8_t>(code.house);
  const auto unit = static_cast<std::uint8_t>(code.unit);
  const auto function = static_cast<std::uint8_t>(code.function);
  if (!SameAsLast(house, unit, function)) {
    LogDebug("NOT A DUPE");
    // Clearing the flag lets the second copy through even though the window is started here.
    rfSent_ = false;
    Remember(house, unit, function);
    window_.Start();
    return;
  }
  LogDebug("IS A DUPE");
  // With copies at 0, 10, 300 and 520 ms, the one at 10 ms is reported and opens a window to 510
  // ms, the one at 300 ms is dropped and the one at 520 ms is reported.
  if (rfSent_ && window_.Running()) return;
  X10ReportFields f = RadioFields('M');
  f.function = function;
  f.house = house;
  f.unit = unit;
  const auto report = BuildX10Report(f);
  if (dumpX10Reports_) HexDump(report.data(), report.size());
  WriteToHost(report.data(), report.size());
  rfSent_ = true;
  Remember(house, unit, function);
  window_.Start();
}

// Returns 1 only when the write failed; a dropped copy counts as success. The report must hold 16
// bytes.
int cRadioReceiver::ReportOnce(const std::uint8_t* report, std::uint8_t house, std::uint8_t unit,
                               std::uint8_t command) {
  if (SameAsLast(house, unit, command)) {
    LogDebug("IS A DUPE");
    // A dropped copy does not restart the window, so a sensor that keeps sending is still reported
    // once per window.
    if (window_.Running()) return 0;
  } else {
    LogDebug("NOT A DUPE");
  }
  if (!WriteToHost(report, 16)) {
    ++hostWriteFailures_;
    return 1;
  }
  // Remembered only after a successful write, so that the next copy of an unwritten code is tried
  // again instead of being dropped as a repeat.
  Remember(house, unit, command);
  window_.Start();
  return 0;
}

int cRadioReceiver::parseSecurity(std::uint8_t id, std::uint8_t event) {
  X10ReportFields f = RadioFields('S');
  f.function = event;
  // The id goes out as two hex digits, not as X10 codes: 0x3A gives house "3" and unit "A".
  f.house = static_cast<std::uint8_t>(Hex2Ascii(id >> 4));
  f.unit = static_cast<std::uint8_t>(Hex2Ascii(id & 0x0F));
  const auto report = BuildX10Report(f);
  return ReportOnce(report.data(), f.house, f.unit, f.function);
}

int cRadioReceiver::parseNinja(std::uint8_t b2, std::uint8_t b3, std::uint8_t b4) {
  (void)b2;
  X10ReportFields f = RadioFields('N');
  f.header = 'N';
  f.unitClass = 'c';
  f.function = b3;
  // The high nibble is a radio house code: 0x60 gives entry 6, the digit "0" of house A.
  f.house = static_cast<std::uint8_t>(x10::code2house[b4 >> 4]);
  f.unit = 0;
  f.level = 0;
  const auto report = BuildX10Report(f);
  return ReportOnce(report.data(), f.house, f.unit, f.function);
}
