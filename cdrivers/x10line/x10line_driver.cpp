#include "cdrivers/x10line/x10line_driver.h"

#include <string_view>

#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/serial_port.h"

namespace {

DriverProfile MakeVosketProfile() {
  DriverProfile profile = LineDriverProfile({
      .tag = "Vosket: ",
      .banner = "Vosket PNX version 2.0\r",
      .longestHostPacket = 62,
      .deviceReadSize = 20,
      .logTextLimit = 195,
      .hexDumpLimit = 59,
  });
  profile.logHostMessages = true;
  // "P" and "X" go to the interface (HandleCCM); "R" has no meaning here.
  profile.sharedCcm = "AMDQ";
  profile.debugOnLevel = kLogInfo;
  profile.quitClosesDevice = false;
  return profile;
}

// 9600 baud, eight bits, hardware flow control both ways.
SerialSettings VosketLine() {
  SerialSettings settings;
  settings.baud = 9600;
  settings.dataBits = 8;
  settings.rtsInputFlow = true;
  settings.ctsOutputFlow = true;
  return settings;
}

// Where the command line puts the interface when argument 1 is "IP".
constexpr TcpDeviceArguments kTcpInterface{.address = 5, .port = 6};

const DeviceOpenFailures kOpenFailures{
    .port = {"Could not open the specified port", FailureOutput::kHostLog, 1},
    .socket = {"Could not create a socket for the Vosket.", FailureOutput::kHostLog, 1},
    .resolve = {"Unable to open a socket for the Vosket.", FailureOutput::kStandardOutput, 1},
    .connect = {"Unable to open a socket for the Vosket.", FailureOutput::kStandardOutput, 1},
};

// The host's ping asks the interface for its version.
constexpr std::string_view kHostPing = "V0\r";

}  // namespace

const DriverProfile kVosketProfile = MakeVosketProfile();

void cVosketDriver::Initialise() { receiver_ = cVosketReceiver(); }

void cVosketDriver::Start(int argc, char** argv) {
  // A connection is closed like the serial port, with its two failure lines.
  OpenDeviceOrEnd(SerialOrTcpDevice(argc, argv, kTcpInterface, VosketLine(), TcpDeviceClose::kLikeSerialPort),
                  kOpenFailures);
  LogMessage("Ready !", kLogInfo);
}

void cVosketDriver::Idle() {
  // A message left unfinished for a minute is dropped before the ping, so
  // that the ping's answer is not taken for its rest.
  receiver_.ToIdle();
  PingController(RunningDevice(), timing_, ReportTap());
}

void cVosketDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  Deliver(receiver_.VosketInputService(bytes, count));
}

VosketReportTap cVosketDriver::ReportTap() {
  return [this](std::uint8_t byte) { return TakeReportByte(byte); };
}

bool cVosketDriver::TakeReportByte(std::uint8_t byte) {
  if (!receiver_.Claims(byte)) return false;
  Deliver(receiver_.VosketInputService(&byte, 1));
  return true;
}

void cVosketDriver::Deliver(const std::vector<VosketEvent>& events) {
  for (const VosketEvent& event : events) {
    switch (event.kind) {
      case VosketEvent::Kind::kReport:
        HexDump(reinterpret_cast<const std::uint8_t*>(event.bytes.data()), event.bytes.size());
        WriteToHost(event.bytes.data(), event.bytes.size());
        break;
      case VosketEvent::Kind::kLog:
        LogMessage(event.bytes, event.level);
        break;
      case VosketEvent::Kind::kDebug:
        LogDebug(event.bytes);
        break;
    }
  }
}

HostAnswer cVosketDriver::Send(HostPacket& packet) {
  return HostAnswer::Echo(Vosketsend(RunningDevice(), packet, timing_, ReportTap()));
}

bool cVosketDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'P':
      RunningDevice().Write(reinterpret_cast<const std::uint8_t*>(kHostPing.data()), kHostPing.size());
      return true;
    case 'X': {
      // Raw bytes for the interface, passed on as they are.
      const auto data = packet.Data(kHostUnit, packet[kHostHouse] & 0x0F);
      RunningDevice().Write(data.data(), data.size());
      return true;
    }
    default:
      return false;
  }
}
