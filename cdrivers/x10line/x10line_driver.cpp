#include "cdrivers/x10line/x10line_driver.h"

#include <cstdio>
#include <cstring>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/serial_port.h"

namespace {

DriverProfile MakeVosketProfile() {
  DriverProfile profile;
  profile.tag = "Vosket: ";
  profile.banner = "Vosket PNX version 2.0\r";
  profile.bannerStatus = 0;
  profile.logHostMessages = true;
  profile.deviceReadSize = 20;
  profile.hexDumpLimit = 59;
  // "P" and "X" go to the interface (HandleCCM); "R" has no meaning here.
  profile.sharedCcm = "AMDQ";
  profile.debugOnLevel = kLogInfo;
  profile.quitClosesDevice = false;
  profile.hostClosed = DriverEnd{"QL Manager closed port, Closing here too.", true, 0};
  profile.hostClosedPause = std::chrono::milliseconds(0);
  profile.waitFailed = DriverEnd{"Select returned undocumented error", false, 1};
  profile.neitherReady = DriverEnd{"An Unexpected code was returned from select", false, 1};
  return profile;
}

SerialSettings VosketLine() {
  SerialSettings settings;
  settings.baud = 9600;
  settings.dataBits = 8;
  settings.rtsInputFlow = true;
  settings.ctsOutputFlow = true;
  return settings;
}

// What the interface answers to a host ping ("V0" asks for its version).
constexpr char kHostPing[] = "V0\r";

}  // namespace

const DriverProfile kVosketProfile = MakeVosketProfile();

void cVosketDriver::Initialise() { receiver_ = cVosketReceiver(); }

void cVosketDriver::Start(int argc, char** argv) {
  if (std::strcmp(argv[1], "IP") == 0) {
    OpenNetworkDevice(argc, argv);
  } else {
    OpenSerialDevice(argv[1]);
  }
  LogMessage("Ready !", kLogInfo);
}

void cVosketDriver::OpenNetworkDevice(int argc, char** argv) {
  ConnectResult link = ConnectTcp(argc > 5 ? argv[5] : nullptr, argc > 6 ? argv[6] : nullptr);
  if (link.error == ConnectError::kSocket) {
    LogMessage("Could not create a socket for the Vosket.", kLogError);
    EndDriver(1);
  }
  if (link.error != ConnectError::kNone) {
    std::printf("Unable to open a socket for the Vosket.\n");
    EndDriver(1);
  }
  PCT.deviceFd = std::move(link.fd);
}

void cVosketDriver::OpenSerialDevice(const char* name) {
  PCT.deviceFd = OpenSerialPort(name, VosketLine());
  if (!PCT.deviceFd.valid()) {
    LogMessage("Could not open the specified port", kLogError);
    EndDriver(1);
  }
}

void cVosketDriver::CloseDevice() {
  if (PCT.deviceFd.valid()) CloseSerialPort(PCT.deviceFd);
}

void cVosketDriver::Idle() {
  PingController(PCT.deviceFd.get(), timing_);
  receiver_.ToIdle();
}

void cVosketDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  for (const VosketEvent& event : receiver_.VosketInputService(bytes, count)) {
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

int cVosketDriver::Send(HostPacket& packet) { return Vosketsend(PCT.deviceFd.get(), packet, timing_); }

bool cVosketDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'P':
      WriteToDevice(PCT.deviceFd.get(), kHostPing, std::strlen(kHostPing));
      return true;
    case 'X': {
      // Raw bytes for the interface, passed on as they are.
      const auto data = packet.Data(kHostUnit, packet[kHostHouse] & 0x0F);
      WriteToDevice(PCT.deviceFd.get(), data.data(), data.size());
      return true;
    }
    default:
      return false;
  }
}
