/*
 * Turns device bytes into host packets and carries out the host's commands for the line. Device
 * bytes and simulated ones take the same path: DIYInputService feeds framer_ one byte at a time,
 * and SendFrameToHost packs its contents and empties it at each cut. SelectTimeout and Idle cover
 * the quiet line, the first giving the wait and the second sending or dropping what is left.
 * Framing commands change that same framer_, so they affect both the cuts and the next wait.
 */
#include "cdrivers/lineio/lineio_driver.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <cerrno>
#include <string>
#include <vector>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/hex.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/serial_port.h"
#include "cdrivers/lineio/lineio_arguments.h"
#include "cdrivers/lineio/lineio_packets.h"

namespace {

DriverProfile MakeLineioProfile() {
  DriverProfile profile = LineDriverProfile({
      .tag = "DIY: ",
      .banner = "DIY PNX version 2.0\r",
      .longestHostPacket = 62,
      .deviceReadSize = 64,
      .logTextLimit = 247,
      .hexDumpLimit = 244,
  });
  profile.logHostMessages = true;
  // The device is served a byte at a time (each byte framed and, in debug
  // mode, dumped alone); reading 64 at once only saves the loop turns.
  profile.handsDeviceBytesSingly = true;
  profile.hexDumpStampsDebugVal = true;
  profile.sharedCcm = "DQ";
  profile.debugOnLevel = kLogInfo;
  return profile;
}

// Where the command line puts the device when argument 1 is "IP".
constexpr TcpDeviceArguments kTcpDevice{.address = 5, .port = 6};

const DeviceOpenFailures kOpenFailures{
    .port = {"Could not open the specified port", FailureOutput::kHostLog, 1},
    .socket = {"Could not create a socket for the DIY.", FailureOutput::kHostLog, 1},
    .resolve = {"Unable to open a socket for the DIY IP", FailureOutput::kHostLog, 1},
    .connect = {"Unable to open a socket for the DIY IP", FailureOutput::kHostLog, 1},
};

}  // namespace

const DriverProfile kLineioProfile = MakeLineioProfile();
std::uint8_t gTransId = 0;

// A fresh framer restores carriage-return mode and forgets any waiting bytes; the partial-frame
// time-out keeps its value.
void cLineioDriver::Initialise() { framer_ = cLineFramer(); }

void cLineioDriver::Start(int argc, char** argv) {
  // A connection is closed like the serial port, with its two failure lines.
  OpenDeviceOrEnd(SerialOrTcpDevice(argc, argv, kTcpDevice, SerialSettingsFromArguments(argc, argv),
                                    TcpDeviceClose::kLikeSerialPort),
                  kOpenFailures);
  LogMessage("Ready !", kLogInfo);
}

// In quiet mode the wait is the host's whole seconds; otherwise it is the partial-frame limit,
// seven seconds by default.
timeval cLineioDriver::SelectTimeout() {
  if (framer_.QuietMode()) return timeval{static_cast<time_t>(framer_.QuietSeconds()), 0};
  return ToTimeval(partialFrameTimeout_);
}

void cLineioDriver::Idle() { QuietTimeStep(); }

void cLineioDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  DIYInputService(bytes, count);
}

void cLineioDriver::DIYInputService(const std::uint8_t* bytes, std::size_t count) {
  // One call can complete several frames: with a limit of 4, "abcdefghij" sends "abcd" and "efgh",
  // and "ij" stays in framer_ for the next call.
  for (std::size_t i = 0; i < count; ++i) {
    switch (framer_.Add(bytes[i])) {
      case cLineFramer::Cut::kNone:
        break;
      case cLineFramer::Cut::kTerminator:
        LogDebug("Got the terminator");
        SendFrameToHost();
        break;
      case cLineFramer::Cut::kLimit:
        LogDebug("Got limit characters");
        SendFrameToHost();
        break;
      case cLineFramer::Cut::kFull:
        SendFrameToHost();
        break;
      case cLineFramer::Cut::kTooMany: {
        LogDebug("Got too many chars");
        // Set before the dump, because the profile has dumps stamped with debugVal. The count is
        // 243 here, so the dump shows the first 121 bytes, while the whole frame is sent.
        debugVal = static_cast<int>(framer_.Count());
        const auto frame = framer_.Frame();
        HexDump(frame.data(), frame.size() / 2);
        SendFrameToHost();
        break;
      }
    }
  }
}

void cLineioDriver::QuietTimeStep() {
  if (framer_.Count() > 0) {
    LogDebug("Got to Input Service -- timeout with chars");
    const auto frame = framer_.Frame();
    HexDump(frame.data(), frame.size());
    if (framer_.QuietTimeEndsFrame()) {
      SendFrameToHost();
      // SendFrameToHost has already emptied the framer; a partial frame instead falls through to
      // the Clear below.
      return;
    }
  }
  framer_.Clear();
}

void cLineioDriver::SendFrameToHost() {
  const std::string packet = BuildDataPacket(framer_.Frame(), gTransId);
  HexDump(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size());
  WriteToHost(packet.data(), packet.size());
  // Cleared last: Frame() is a view of the framer's buffer and count, so clearing before the
  // packet is built would send an empty frame.
  framer_.Clear();
}

HostAnswer cLineioDriver::Send(HostPacket& packet) { return HostAnswer::Echo(DIYsend(packet)); }

// Host commands for units have no meaning for a line device: they are
// answered at once with 0 and nothing reaches the device.
int cLineioDriver::DIYsend(const HostPacket&) { return 0; }

// True means the letter belongs to this driver, even if its command then failed; false leaves the
// letter to the caller.
bool cLineioDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'X': WriteRawData(packet); return true;
    case 'd': SetDtr(packet); return true;
    case 'p': SetFraming(packet); return true;
    case 'x': SimulateInput(packet); return true;
    default: return false;
  }
}

void cLineioDriver::WriteRawData(HostPacket& packet) {
  const auto data = RawDataOf(packet);
  // The device's own write logs why it gave up; the host learns that its
  // bytes did not all go out from the failed answer.
  if (!RunningDevice().Write(data.data(), data.size())) EchoHostPacket(packet, kRawWriteFailed);
}

void cLineioDriver::SetDtr(const HostPacket& packet) {
  // TIOCMBIS and TIOCMBIC change only the bits given here, so the other modem lines keep their
  // state. A device without modem lines fails the call, which is only logged.
  int bits = TIOCM_DTR;
  if (packet[kHostHouse] == '1') {
    if (ioctl(RunningDevice().Descriptor(), TIOCMBIS, &bits) != 0) {
      LogMessage("Error asserting DTR", kLogError);
    } else {
      LogMessage("Turned DTR ON", kLogNote);
    }
  } else {
    if (ioctl(RunningDevice().Descriptor(), TIOCMBIC, &bits) != 0) {
      LogMessage("Error clearing DTR", kLogError);
    } else {
      LogMessage("Turned DTR OFF", kLogNote);
    }
  }
}

// Each command replaces all three settings, so a mode it leaves at zero is switched off. '0', 0,
// 4, 0 leaves only the limit of 4 and logs "Enabled MaxLen", then "Set params".
void cLineioDriver::SetFraming(const HostPacket& packet) {
  const FramingRequest request = ParseFramingRequest(packet);
  framer_.SetTerminator(request.terminatorMode, request.terminator);
  if (request.terminatorMode) LogMessage("Enabled Term Char", kLogNote);
  framer_.SetMaxLength(request.maxLength);
  if (request.maxLength != 0) LogMessage("Enabled MaxLen", kLogNote);
  framer_.SetQuietSeconds(request.quietSeconds);
  if (request.quietSeconds != 0) LogMessage("Enabled Timeout", kLogNote);
  LogMessage("Set params", kLogNote);
}

void cLineioDriver::SimulateInput(const HostPacket& packet) {
  LogMessage("Got request to simulate input", kLogError);
  // The hex text "41420D" becomes the three bytes "AB\r". They join any partial frame already
  // waiting; text that does not convert is dropped with no further log line.
  const std::optional<std::vector<std::uint8_t>> sendBuffer = HostHexToBytes(SimulatedInputOf(packet));
  if (!sendBuffer) return;
  HexDump(sendBuffer->data(), sendBuffer->size());
  DIYInputService(sendBuffer->data(), sendBuffer->size());
}
