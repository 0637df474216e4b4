/*
 * Turns each report read from the interface into packets for the host, log lines or a change of
 * state. PlinkInputService looks at the global PCT.portState first: until the handshake has made
 * it ready, only the arrival of a report counts, not its bytes; after that the first byte picks
 * the handler. Addresses gather in addrList_ until a command uses or clears them, and the halves
 * of an extended code wait in ecHalf0_ and ecHalf1_ for the end report.
 */
#include "cdrivers/linkusb/plink_receive.h"

#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/x10/powerlinc_codes.h"
#include "cdrivers/common/x10/x10_report.h"
#include "cdrivers/linkusb/plink_reports.h"
#include "cdrivers/linkusb/plink_send.h"

namespace {

namespace pl = x10::powerlinc;

constexpr short kPortFound = 0;
constexpr short kPortStarting = 1;
constexpr short kPortReady = 3;
// The interface takes a moment between its receive threshold and the start.
constexpr std::chrono::milliseconds kThresholdPause{1000};

bool IsAddressLetter(std::uint8_t c) { return c >= 'A' && c <= 'P'; }
bool IsFunctionLetter(std::uint8_t c) { return c >= 'a' && c <= 'p'; }

X10ReportFields PlinkFields(char unitClass, std::uint8_t signal) {
  X10ReportFields f;
  f.interfaceType = 'P';
  f.unitClass = unitClass;
  f.flags = kReportFlagAlways;
  f.param1 = 'P';
  f.param2 = 'p';
  f.trailer1 = 'S';
  f.trailer2 = static_cast<char>(signal);
  return f;
}

void WriteReport(const std::array<std::uint8_t, 16>& report, bool dump) {
  if (dump) HexDump(report.data(), report.size());
  WriteToHost(report.data(), report.size());
}

}  // namespace

void cPlinkReceiver::PlinkInputService(const PlinkReport& report) {
  switch (PCT.portState) {
    case kPortFound:
    case kPortStarting:
      Handshake();
      return;
    case kPortReady:
      break;
    default:
      return;
  }
  switch (report[0]) {
    case kPlinkX10Receive:
      X10Receive(report);
      return;
    case kPlinkExtendedHalf:
      ExtendedHalf(report);
      return;
    case kPlinkExtendedEnd:
      ExtendedEnd();
      return;
    case kPlinkStatus:
      LineStatus(report);
      return;
    default:
      LogDebug("Unrecognized header type");
      return;
  }
}

// Takes two reports to finish: the first triggers the three writes, the next one makes the port
// ready. Both are used up here, so an address or status they carry is not decoded.
void cPlinkReceiver::Handshake() {
  if (PCT.portState == kPortStarting) {
    LogMessage("USB Powerlinc device initialized", kLogInfo);
    PCT.portState = kPortReady;
    return;
  }
  // A failed write leaves the state as it is: the next report tries again.
  LogMessage("USB Powerlinc device found", kLogInfo);
  if (WritePowerLinc(port_, PlinkReceiveThreshold()) != 0) {
    LogMessage("Error initializing PowerLinc Rx Threshold)", kLogError);
    return;
  }
  port_.Pause(kThresholdPause);
  if (WritePowerLinc(port_, PlinkStartCommand()) != 0) {
    LogMessage("Error initializing PowerLinc (2)", kLogError);
    return;
  }
  if (WritePowerLinc(port_, PlinkStatusRequest()) != 0) {
    LogMessage("Error initializing PowerLinc (3)", kLogError);
    return;
  }
  // Reached only when all three writes succeeded; after a failure at the last one, the next report
  // repeats the threshold, the pause and the start as well.
  PCT.portState = kPortStarting;
}

void cPlinkReceiver::X10Receive(const PlinkReport& report) {
  const std::uint8_t signal = report[1];
  // The house letter, or the level letter of a preset dim: "A" to "P"
  // either way.
  const std::uint8_t first = report[2];
  // Upper or lower case tells the two kinds apart: 'A' 'A' is an address, 'A' 'c' a command.
  const std::uint8_t second = report[3];
  if (!IsAddressLetter(first)) {
    LogMessage("Bad house Code", kLogError);
    addrCount_ = 0;
  } else if (IsAddressLetter(second)) {
    Address(pl::PLadd2CIF(static_cast<char>(first)), pl::PLadd2CIF(static_cast<char>(second)), signal);
  } else if (IsFunctionLetter(second)) {
    Command(static_cast<char>(first), static_cast<char>(second), signal);
  } else {
    LogMessage("Not command or address", kLogError);
    addrCount_ = 0;
  }
}

void cPlinkReceiver::Address(char house, char unit, std::uint8_t signal) {
  // Kept even if the address is a repeat or gets dropped: unit commands and preset dims are
  // reported with this byte, not with the command's own.
  signal_ = signal;
  // House '2' and unit '4' give 0x3234. The casts to unsigned keep a unit char with its top bit
  // set from filling the house byte with ones.
  const auto address =
      static_cast<std::uint16_t>((static_cast<std::uint8_t>(house) << 8) | static_cast<std::uint8_t>(unit));
  const auto houseBits = static_cast<std::uint16_t>(address & 0xFF00);
  // A1, A2, ON leaves both listed; a following A3 starts over with itself alone. A change of house
  // does the same, so every entry belongs to listHouse_.
  if (funcSeen_ || addrCount_ == 0 || houseBits != listHouse_) {
    addrList_[0] = address;
    addrCount_ = 1;
    listHouse_ = houseBits;
    funcSeen_ = false;
    return;
  }
  if (addrList_[addrCount_ - 1] == address) return;  // the same address sent twice
  if (addrCount_ == kMaxAddresses) {
    LogMessage("Too many addresses before a command, address dropped", kLogError);
    return;
  }
  addrList_[addrCount_++] = address;
}

// `first` stays a raw letter here because its meaning hangs on the function: a level for the
// preset dims, the house for the rest.
void cPlinkReceiver::Command(char first, char letter, std::uint8_t signal) {
  funcSeen_ = true;
  const char function = pl::PLcmd2CIF(letter);
  switch (function) {
    case '2':
    case '3':
    case '4':
    case '5':
      UnitCommand(function, pl::PLadd2CIF(first));
      return;
    case 'A':
    case 'B':
      PresetDim(function, first);
      return;
    default:
      OtherCommand(function, pl::PLadd2CIF(first), signal);
      return;
  }
}

void cPlinkReceiver::UnitCommand(char function, char house) {
  if (addrCount_ == 0 || listHouse_ != static_cast<std::uint16_t>(static_cast<std::uint8_t>(house) << 8)) {
    LogDebug("House code List failure");
    addrCount_ = 0;
    return;
  }
  // Every listed address gets its report; the list stays for the next
  // command of the same house.
  for (std::size_t i = 0; i < addrCount_; ++i) {
    X10ReportFields f = PlinkFields('x', signal_);
    f.flags = static_cast<std::uint8_t>(kReportFlagAlways | (addrCount_ > 1 ? kReportFlagShared : 0));
    f.function = static_cast<std::uint8_t>(function);
    f.house = static_cast<std::uint8_t>(house);
    f.unit = static_cast<std::uint8_t>(addrList_[i] & 0xFF);
    f.level = 1;
    auto report = BuildX10Report(f);
    // Byte 3 numbers these reports one by one across commands, going from 255 back to 0.
    report[3] = transId_++;
    WriteReport(report, false);
  }
}

void cPlinkReceiver::PresetDim(char function, char levelLetter) {
  if (addrCount_ == 0) {
    LogMessage("Received Preset Dim command without address", kLogError);
    return;
  }
  // The command's own first letter was the level, so the house has to come from the list; only the
  // latest address is reported.
  const std::uint16_t address = addrList_[addrCount_ - 1];
  addrCount_ = 0;
  X10ReportFields f = PlinkFields('X', signal_);
  f.function = static_cast<std::uint8_t>(function);
  f.house = static_cast<std::uint8_t>(address >> 8);
  f.unit = static_cast<std::uint8_t>(address & 0xFF);
  // The low four bits index the table: 'A' (0x41) gives 1, 'O' (0x4F) gives 15 and 'P' (0x50)
  // gives 0.
  f.level = pl::code2level[levelLetter & 0x0F];
  f.trailer1 = '1';
  WriteReport(BuildX10Report(f), true);
}

void cPlinkReceiver::OtherCommand(char function, char house, std::uint8_t signal) {
  LogDebug("Received some other command.");
  // A status request names a unit: the first listed one.
  const bool namesUnit = function == 'F' && addrCount_ > 0;
  // Read before the list is cleared; without a listed unit, and for other functions, the unit is
  // '1'.
  const auto unit = static_cast<std::uint8_t>(namesUnit ? addrList_[0] & 0xFF : '1');
  addrCount_ = 0;
  X10ReportFields f = PlinkFields('X', signal);
  f.function = static_cast<std::uint8_t>(function);
  f.house = static_cast<std::uint8_t>(house);
  f.unit = unit;
  f.level = 'L';
  WriteReport(BuildX10Report(f), true);
}

void cPlinkReceiver::DropExtended() {
  ecHalf0_.reset();
  ecHalf1_.reset();
  addrCount_ = 0;
}

void cPlinkReceiver::ExtendedHalf(const PlinkReport& report) {
  addrCount_ = 0;
  // The second half is set only after the first, so this catches a third half with no end report
  // between; it is dropped with the other two.
  if (ecHalf1_) {
    LogDebug("Extended Code Protocol Break (0)");
    DropExtended();
  } else if (!ecHalf0_) {
    signal_ = report[1];
    ecHalf0_ = report;
  } else {
    ecHalf1_ = report;
  }
}

void cPlinkReceiver::ExtendedEnd() {
  if (!ecHalf0_ || !ecHalf1_) {
    LogDebug("Extended Code Protocol Break (1)");
    DropExtended();
    return;
  }
  const ExtendedCode code = DecodePlinkExtended(*ecHalf0_, *ecHalf1_);
  DropExtended();
  switch (code.outcome) {
    case ExtendedDecode::kNoStartCode:
      LogDebug("Extended Code Protocol Break (2)");
      return;
    case ExtendedDecode::kManchesterError:
      LogDebug("Manchester bit error in Ext Code");
      return;
    case ExtendedDecode::kPatternMissing:
      LogDebug("Ext code pattern missing");
      return;
    case ExtendedDecode::kDecoded:
      break;
  }
  X10ReportFields f = PlinkFields('X', signal_);
  f.function = '7';
  f.house = static_cast<std::uint8_t>(code.house);
  f.unit = static_cast<std::uint8_t>(code.unit);
  f.level = code.data;
  f.param1 = code.data;
  f.param2 = code.command;
  f.trailer1 = '1';
  WriteReport(BuildX10Report(f), true);
}

void cPlinkReceiver::LineStatus(const PlinkReport& report) {
  // Refilled by a report of a dead line too, as it still shows that the interface answers.
  PCT.pingCount = kPlinkPingCountStart;
  if ((report[1] & 0x01) != 0) {
    if (!lineUp_) {
      lineUp_ = true;
      SendCtlError(kPlinkPowerRestored);
    }
    PingTime = kPingSecondsLineUp;
    return;
  }
  if (!lineUp_) {
    LogMessage("Powerlines are still down", kLogError);
    return;
  }
  // PingTime also serves as the memory of a first bad report: that one changes 60 to 5, a second
  // finds 5 and goes on to tell the host. A good report in between sets 60 again.
  if (PingTime == kPingSecondsLineUp) {
    // One report may be a glitch: look again soon before telling the host.
    PingTime = kPingSecondsSecondLook;
    return;
  }
  lineUp_ = false;
  SendCtlError(kPlinkPowerFailed);
  PingTime = kPingSecondsLineDown;
}
