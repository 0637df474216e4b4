/*
 * Checks host packets, translates them into the interface's letters and writes them out as
 * reports. PlinkSend handles a command, in up to two reports, and hands function '7' to
 * SendExtended; PlinkSendRaw and PlinkPing write without those checks. Each write goes through
 * WritePowerLinc, which returns the port's status, 0 meaning success. PCT.pingCount is shared with
 * the receiver, which refills it when it handles a status report, while PlinkPing counts it down.
 */
#include "cdrivers/linkusb/plink_send.h"

#include <algorithm>
#include <string_view>

#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/x10/powerlinc_codes.h"
#include "cdrivers/common/x10/x10_codes.h"
#include "cdrivers/linkusb/plink_reports.h"

namespace {

namespace pl = x10::powerlinc;

// The power line needs 26 sixtieths of a second between an address and
// its command.
constexpr std::chrono::milliseconds kAddressToCommand{26 * 1000 / 60};

// Functions that name a unit and so send its address first: ON, OFF, DIM,
// BRIGHT, status request and the two preset dims.
bool NamesAUnit(char function) { return std::string_view("2345FAB").find(function) != std::string_view::npos; }

int Refuse(HostPacket& packet, int status) {
  packet.bytes[kHostCode] = static_cast<std::uint8_t>(status);
  return status;
}

int SendExtended(iPlinkPort& port, HostPacket& packet, int house) {
  const int unit = x10::HostDigitValue(static_cast<char>(packet[kHostUnit]));
  if (unit < 0) return Refuse(packet, kPlinkBadAddress);
  if (PCT.monitorMode != 0) return kPlinkDone;
  const PlinkExtendedReports reports = PlinkExtendedCode(house, unit, packet[kHostParam1], packet[kHostParam2]);
  if (const int written = WritePowerLinc(port, reports.first); written != 0) {
    LogDebug("Error on transmit of extended command");
    return written;
  }
  if (const int written = WritePowerLinc(port, reports.second); written != 0) {
    LogDebug("Error on transmit of extended command (2)");
    return written;
  }
  return kPlinkDone;
}

}  // namespace

int WritePowerLinc(iPlinkPort& port, const PlinkReport& report) {
  HexDump(report.data(), report.size());
  return port.WritePowerLinc(report);
}

int PlinkSend(iPlinkPort& port, HostPacket& packet) {
  const auto houseChar = static_cast<char>(packet[kHostHouse]);
  const auto unitChar = static_cast<char>(packet[kHostUnit]);
  // Unlike Refuse, this leaves the packet's bytes as they are.
  if (houseChar == 0 && unitChar == 0) return kPlinkBadAddress;
  const int house = x10::HostDigitValue(houseChar);
  if (house < 0) return Refuse(packet, kPlinkBadAddress);

  const auto function = static_cast<char>(packet.Command());
  // Taken before the flags are read, so an address-only flag does not change an extended code.
  if (function == '7') return SendExtended(port, packet, house);
  if (x10::HostDigitValue(function) < 0) return kPlinkBadFunction;

  const bool addressOnly = (packet.Flags() & kFlagAddressOnly) != 0;
  // A house-wide function such as '0' skips the address report, and its unit character is not
  // checked.
  const bool sendsAddress = addressOnly || NamesAUnit(function);
  if (sendsAddress && x10::HostDigitValue(unitChar) < 0) return Refuse(packet, kPlinkBadAddress);
  // Tested after the checks, so a malformed command is still refused in monitor mode.
  if (PCT.monitorMode != 0) return kPlinkDone;

  const char houseLetter = pl::CIFadd2PL(houseChar);
  if (sendsAddress) {
    const int written = WritePowerLinc(port, PlinkAddress(houseLetter, pl::CIFadd2PL(unitChar)));
    if (addressOnly) return written;
    if (written != 0) {
      LogDebug("Error sending address");
      return written;
    }
  }
  // 433 ms (26000 / 60, rounded down), taken before house-wide commands as well.
  port.Pause(kAddressToCommand);
  if (const int written = WritePowerLinc(port, PlinkCommand(houseLetter, pl::CIFcmd2PL(function), packet[kHostLevel]));
      written != 0) {
    LogDebug("Error on transmit of command");
    return written;
  }
  return kPlinkDone;
}

void PlinkSendRaw(iPlinkPort& port, const HostPacket& packet) {
  // The low four bits allow counts of 0 to 15: 0 writes nothing, 9 to 15 are refused below, and
  // fewer than eight bytes are padded with zeros.
  const auto bytes = packet.Data(kHostUnit, packet[kHostHouse] & 0x0F);
  if (bytes.empty()) return;
  if (bytes.size() > kPlinkReportSize) {
    LogMessage("Raw data longer than one report, not sent", kLogError);
    return;
  }
  PlinkReport report{};
  std::copy(bytes.begin(), bytes.end(), report.begin());
  WritePowerLinc(port, report);
}

void PlinkPing(iPlinkPort& port) {
  // From 5, five calls in a row count down to 0 and each write a request; the sixth reaches -1,
  // writes nothing, logs the silence and starts over.
  if (--PCT.pingCount >= 0) {
    if (WritePowerLinc(port, PlinkStatusRequest()) != 0) LogMessage("Error Pinging the PowerLinc", kLogError);
    return;
  }
  LogMessage("The PowerLinc is not responding", kLogError);
  PCT.pingCount = kPlinkPingCountStart;
}
