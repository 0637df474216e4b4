#include "cdrivers/common/rf/rf_driver.h"

#include <optional>
#include <cerrno>
#include <memory>
#include <vector>

#include "cdrivers/common/hex.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/serial_device.h"

namespace {

// Byte 9 AND 0x3F counts hex characters from byte 10 on; what the packet does
// not hold is not counted.
std::optional<std::vector<std::uint8_t>> HexBytesOf(const HostPacket& packet) {
  return HostHexToBytes(packet.Data(kHostUnit, packet[kHostHouse] & 0x3F));
}

}  // namespace

DriverProfile MakeRfProfile(const char* tag) {
  DriverProfile profile = LineDriverProfile({
      .tag = tag,
      .banner = "RFX PNX version 2.0\r",
      .longestHostPacket = 62,
      .deviceReadSize = 32,
      .logTextLimit = 195,
      .hexDumpLimit = 59,
  });
  profile.logHostMessages = true;
  profile.sharedCcm = "DQ";
  profile.debugOnLevel = kLogError;
  // A receiver that reached its end is gone: closing it would only add
  // failed drain and restore lines before the quitting line.
  profile.deviceEnded.close = DeviceClose::kKeep;
  // A wait that returns with nothing ready is logged, and the loop goes on.
  profile.neitherReadyEnds = false;
  return profile;
}

SerialSettings RfSerialSettings(unsigned baud) {
  SerialSettings settings;
  settings.baud = baud;
  settings.dataBits = 8;
  settings.parity = Parity::None;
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
  // The radio drivers have no network form: argument 1 always names a port.
  const DeviceFailure portFailure{"Could not open the specified port", FailureOutput::kHostLog, 1};
  OpenDeviceOrEnd(std::make_unique<SerialDevice>(argv[1], RfSerialSettings(baud_)),
                  DeviceOpenFailures{portFailure, portFailure, portFailure, portFailure});
  StartDevice();
}

void cRfDriver::AnnounceReady() { LogMessage("Ready !", kLogInfo); }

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
  const std::optional<std::vector<std::uint8_t>> bytes = HexBytesOf(packet);
  if (!bytes) return;
  HexDump(*bytes);
  WriteToDevice(*bytes);
}

void cRfDriver::SimulateRaw(const HostPacket& packet) {
  LogMessage("Got request to simulate input", kLogError);
  const std::optional<std::vector<std::uint8_t>> bytes = HexBytesOf(packet);
  if (!bytes) return;
  HexDump(*bytes);
  SimulateInput(*bytes);
}

bool cRfDriver::WriteReport(std::span<const std::uint8_t> report) {
  if (WriteToHost(report.data(), report.size())) return true;
  debugVal = errno;
  ++pipeErrors_;
  return false;
}

void cRfDriver::WriteToDevice(std::span<const std::uint8_t> bytes) {
  RunningDevice().Write(bytes.data(), bytes.size());
}
