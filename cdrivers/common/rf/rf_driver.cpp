#include "cdrivers/common/rf/rf_driver.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/hex.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"

namespace {

// Byte 9 AND 0x3F counts hex characters from byte 10 on; what the packet does
// not hold is not counted.
std::vector<std::uint8_t> HexBytesOf(const HostPacket& packet) {
  return HexPairsToBytes(packet.Data(kHostUnit, packet[kHostHouse] & 0x3F));
}

}  // namespace

DriverProfile MakeRfProfile(const char* tag) {
  DriverProfile profile;
  profile.tag = tag;
  profile.banner = "RFX PNX version 2.0\r";
  profile.bannerStatus = 0;
  profile.longestHostPacket = 62;
  profile.tooLongText = "Command packet too long";
  profile.logHostMessages = true;
  profile.deviceReadSize = 32;
  profile.hexDumpLimit = 59;
  profile.sharedCcm = "DQ";
  profile.debugOnLevel = kLogError;
  profile.hostClosed = DriverEnd{"QL Manager closed port, Closing here too.", false, 0};
  profile.hostClosedPause = std::chrono::milliseconds(0);
  profile.deviceEnded = DriverEnd{"Quitting. Unspecified response from port drivers.", false, 0};
  profile.waitFailed = DriverEnd{"Select returned undocumented error", false, 1};
  profile.neitherReady = DriverEnd{"An Unexpected code was returned from select", false, 0};
  profile.neitherReadyEnds = false;
  return profile;
}

SerialSettings RfSerialSettings(unsigned baud) {
  SerialSettings settings;
  settings.baud = baud;
  settings.dataBits = 8;
  settings.parity = Parity::kNone;
  // The receivers want RTS for input only. The line discipline has no
  // input-only handshake, and switching on both directions would hold every
  // write until the receiver raises CTS, which it need not do; so RTS is
  // asserted once at open (the handshake line word) and left on.
  settings.rtsInputFlow = true;
  settings.ctsOutputFlow = false;
  settings.openFailureText = "Error opening USB port";
  settings.dtrFailureText = "Error asserting DTR";
  return settings;
}

void cRfDriver::Start(int argc, char** argv) {
  PCT.deviceFd = OpenSerialPort(argv[1], RfSerialSettings(baud_));
  if (!PCT.deviceFd.valid()) {
    LogMessage("Could not open the specified port", kLogError);
    EndDriver(1);
  }
  WriteToDevice(kRfxModeCommand);
  LogMessage("Ready !", kLogInfo);
}

void cRfDriver::CloseDevice() { CloseSerialPort(PCT.deviceFd); }

void cRfDriver::Idle() {
  filter_.QuietReset();
  ResetFraming();
}

bool cRfDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'D':
    case 'Q': HandleSharedCCM(packet); return true;
    case 'F': SetRepeatWindow(packet); return true;
    case 'P': ReportGoodSignals(); return true;
    case 'X': SendRaw(packet); return true;
    case 'x': SimulateRaw(packet); return true;
    default:
      // Letters this driver does not know are ignored without a word.
      HandleDriverCCM(packet);
      return true;
  }
}

void cRfDriver::SetRepeatWindow(const HostPacket& packet) {
  filter_.Window().SetLength(WindowForLevel(packet[kHostLevel]));
}

void cRfDriver::ReportGoodSignals() {
  if (goodSignals_) LogMessage("We have definitely seen good signals from this RFX.", kLogInfo);
}

void cRfDriver::SendRaw(const HostPacket& packet) {
  const std::vector<std::uint8_t> bytes = HexBytesOf(packet);
  HexDump(bytes);
  WriteToDevice(bytes);
}

void cRfDriver::SimulateRaw(const HostPacket& packet) {
  LogMessage("Got request to simulate input", kLogError);
  const std::vector<std::uint8_t> bytes = HexBytesOf(packet);
  HexDump(bytes);
  SimulateInput(bytes);
}

bool cRfDriver::WriteReport(std::span<const std::uint8_t> report) {
  if (WriteToHost(report.data(), report.size())) return true;
  debugVal = errno;
  ++pipeErrors_;
  return false;
}

void cRfDriver::WriteToDevice(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(PCT.deviceFd.get(), at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}
