#include "cdrivers/lineio/lineio_driver.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/hex.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/serial_port.h"
#include "cdrivers/lineio/diy_arguments.h"
#include "cdrivers/lineio/diy_packets.h"

namespace {

DriverProfile MakeDIYProfile() {
  DriverProfile profile;
  profile.tag = "DIY: ";
  profile.banner = "DIY PNX version 2.0\r";
  profile.bannerStatus = 0;
  profile.logHostMessages = true;
  profile.deviceReadSize = 1;
  profile.logTextLimit = 247;
  profile.hexDumpLimit = 244;
  profile.hexDumpStampsDebugVal = true;
  profile.sharedCcm = "DQ";
  profile.debugOnLevel = kLogInfo;
  profile.hostClosed = DriverEnd{"QL Manager closed port, Closing here too.", true, 0};
  profile.hostClosedPause = std::chrono::milliseconds(0);
  profile.waitFailed = DriverEnd{"Select returned undocumented error", false, 1};
  profile.neitherReady = DriverEnd{"An Unexpected code was returned from select", false, 1};
  return profile;
}

void WriteToDevice(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(PCT.deviceFd.get(), bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

}  // namespace

const DriverProfile kDIYProfile = MakeDIYProfile();
std::uint8_t gTransId = 0;

void cDIYDriver::Initialise() { framer_ = cLineFramer(); }

void cDIYDriver::Start(int argc, char** argv) {
  if (IsNetworkDevice(argv[1])) {
    OpenNetworkDevice(argc, argv);
  } else {
    OpenSerialDevice(argc, argv);
  }
  LogMessage("Ready !", kLogInfo);
}

void cDIYDriver::OpenNetworkDevice(int argc, char** argv) {
  ConnectResult link = ConnectTcp(argc > 5 ? argv[5] : nullptr, argc > 6 ? argv[6] : nullptr);
  if (link.error == ConnectError::kSocket) {
    LogMessage("Could not create a socket for the DIY.", kLogError);
    EndDriver(1);
  }
  if (link.error != ConnectError::kNone) {
    LogMessage("Unable to open a socket for the DIY IP", kLogError);
    EndDriver(1);
  }
  PCT.deviceFd = std::move(link.fd);
}

void cDIYDriver::OpenSerialDevice(int argc, char** argv) {
  PCT.deviceFd = OpenSerialPort(argv[1], SerialSettingsFromArguments(argc, argv));
  if (!PCT.deviceFd.valid()) {
    LogMessage("Could not open the specified port", kLogError);
    EndDriver(1);
  }
}

void cDIYDriver::CloseDevice() { CloseSerialPort(PCT.deviceFd); }

timeval cDIYDriver::SelectTimeout() {
  if (framer_.QuietMode()) return timeval{static_cast<time_t>(framer_.QuietSeconds()), 0};
  return timeval{static_cast<time_t>(kPartialFrameTimeout.count()), 0};
}

void cDIYDriver::Idle() { QuietTimeStep(); }

void cDIYDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  DIYInputService(bytes, count);
}

void cDIYDriver::DIYInputService(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    switch (framer_.Add(bytes[i])) {
      case cLineFramer::Cut::kNone:
        break;
      case cLineFramer::Cut::kTerminator:
        LogDebug("Got the terminator");
        sendUM();
        break;
      case cLineFramer::Cut::kLimit:
        LogDebug("Got limit characters");
        sendUM();
        break;
      case cLineFramer::Cut::kFull:
        sendUM();
        break;
      case cLineFramer::Cut::kTooMany: {
        LogDebug("Got too many chars");
        debugVal = static_cast<int>(framer_.Count());
        const auto frame = framer_.Frame();
        HexDump(frame.data(), frame.size() / 2);
        sendUM();
        break;
      }
    }
  }
}

void cDIYDriver::QuietTimeStep() {
  if (framer_.Count() > 0) {
    LogDebug("Got to Input Service -- timeout with chars");
    const auto frame = framer_.Frame();
    HexDump(frame.data(), frame.size());
    if (framer_.QuietTimeEndsFrame()) {
      sendUM();
      return;
    }
  }
  framer_.Clear();
}

void cDIYDriver::sendUM() {
  const std::string packet = BuildDataPacket(framer_.Frame(), gTransId);
  HexDump(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size());
  WriteToHost(packet.data(), packet.size());
  framer_.Clear();
}

int cDIYDriver::Send(HostPacket& packet) { return DIYsend(packet); }

// Host commands for units have no meaning for a line device: they are
// answered at once with 0 and nothing reaches the device.
int cDIYDriver::DIYsend(const HostPacket&) { return 0; }

bool cDIYDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'X': WriteRawData(packet); return true;
    case 'd': SetDtr(packet); return true;
    case 'p': SetFraming(packet); return true;
    case 'x': SimulateInput(packet); return true;
    default: return false;
  }
}

void cDIYDriver::WriteRawData(const HostPacket& packet) {
  const auto data = RawDataOf(packet);
  WriteToDevice(data.data(), data.size());
}

void cDIYDriver::SetDtr(const HostPacket& packet) {
  int bits = TIOCM_DTR;
  if (packet[kHostHouse] == '1') {
    if (ioctl(PCT.deviceFd.get(), TIOCMBIS, &bits) != 0) {
      LogMessage("Error asserting DTR", kLogError);
    } else {
      LogMessage("Turned DTR ON", kLogNote);
    }
  } else {
    if (ioctl(PCT.deviceFd.get(), TIOCMBIC, &bits) != 0) {
      LogMessage("Error clearing DTR", kLogError);
    } else {
      LogMessage("Turned DTR OFF", kLogNote);
    }
  }
}

void cDIYDriver::SetFraming(const HostPacket& packet) {
  const FramingRequest request = ParseFramingRequest(packet);
  framer_.SetTerminator(request.terminatorMode, request.terminator);
  if (request.terminatorMode) LogMessage("Enabled Term Char", kLogNote);
  framer_.SetMaxLength(request.maxLength);
  if (request.maxLength != 0) LogMessage("Enabled MaxLen", kLogNote);
  framer_.SetQuietSeconds(request.quietSeconds);
  if (request.quietSeconds != 0) LogMessage("Enabled Timeout", kLogNote);
  LogMessage("Set params", kLogNote);
}

void cDIYDriver::SimulateInput(const HostPacket& packet) {
  LogMessage("Got request to simulate input", kLogError);
  const std::vector<std::uint8_t> sendBuffer = HexPairsToBytes(SimulatedInputOf(packet));
  HexDump(sendBuffer.data(), sendBuffer.size());
  DIYInputService(sendBuffer.data(), sendBuffer.size());
}
