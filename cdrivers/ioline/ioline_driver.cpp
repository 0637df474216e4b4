#include "cdrivers/ioline/ioline_driver.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/ioline/barix_commands.h"

namespace {

DriverProfile MakeBarixProfile() {
  DriverProfile profile = LineDriverProfile({
      .tag = "barix: ",
      .banner = "Barix PNX version 1.0\r",
      .longestHostPacket = 62,
      .deviceReadSize = 18,
      // The length byte of a log packet bounds its text further.
      .logTextLimit = 508,
      .hexDumpLimit = 254,
  });
  // The host shows the driver's lines as they are; debug lines say whose
  // they are.
  profile.logTag = LogTag::kDebugLogsOnly;
  profile.minArguments = 5;
  profile.logHostMessages = true;
  // Every other letter is taken silently (HandleCCM).
  profile.sharedCcm = "DQ";
  profile.neitherReadyEnds = false;
  return profile;
}

const DeviceOpenFailures kOpenFailures{
    .port = {"Could not open the Barix.", FailureOutput::kHostLog, 1},
    .socket = {"Could not create a socket for the Barix.", FailureOutput::kHostLog, 1},
    .resolve = {"Unable to open a socket for the Barix.", FailureOutput::kStandardOutput, 1},
    .connect = {"Unable to open a socket for the Barix.", FailureOutput::kStandardOutput, 1},
};

// The end when the device answers no ping: the same as when it closes the
// link.
const DriverEnd kDeviceMute{"The Barix does not answer its pings, quitting.", DeviceClose::kBeforeText, {}, 0};

constexpr std::string_view kPing = "version\r";
// Bytes taken in one read of a ping's answer.
constexpr std::size_t kPingReadSize = 21;
// A ping's answer that runs on longer than this without ending its line is
// not an answer.
constexpr std::size_t kPingAnswerMax = 64;
constexpr int kWriteFailed = 0xFF;

const std::uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool WriteToDevice(std::string_view bytes) { return RunningDevice().Write(Bytes(bytes), bytes.size()); }

}  // namespace

const DriverProfile kBarixProfile = MakeBarixProfile();

void cBarixDriver::Initialise() {
  receiver_ = cBarixReceiver();
  countdown_ = cPingCountdown();
}

void cBarixDriver::Start(int argc, char** argv) {
  OpenDeviceOrEnd(std::make_unique<TcpClientDevice>(argv[1], argv[5], TcpDeviceClose::kPlain), kOpenFailures);
  LogMessage("Ready !", kLogInfo);
}

timeval cBarixDriver::SelectTimeout() { return ToTimeval(quietSecond_); }

void cBarixDriver::Idle() {
  receiver_.Discard();
  if (!countdown_.QuietSecond()) return;
  if (!countdown_.PingAnswered(PingController())) return;
  LogDebug("No response PING");
  EndDriver(kDeviceMute);
}

void cBarixDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  countdown_.DeviceSpoke();
  InputService(bytes, count);
}

void cBarixDriver::InputService(const std::uint8_t* bytes, std::size_t count) {
  std::vector<BarixEvent> events;
  const int result = receiver_.BAReInputService(bytes, count, events);
  for (const BarixEvent& event : events) {
    switch (event.kind) {
      case BarixEvent::Kind::kReport:
        WriteToHost(event.bytes.data(), event.bytes.size());
        HexDump(Bytes(event.bytes), event.bytes.size());
        break;
      case BarixEvent::Kind::kLog:
        LogMessage(event.bytes, event.level);
        break;
      case BarixEvent::Kind::kDebug:
        LogDebug(event.bytes);
        break;
    }
  }
  if (result != 0) {
    receiver_.Discard();
    LogDebug("Protocol Break");
  }
}

void cBarixDriver::InputService(std::string_view bytes) { InputService(Bytes(bytes), bytes.size()); }

HostAnswer cBarixDriver::Send(HostPacket& packet) { return HostAnswer::Echo(BariXsend(packet)); }

int cBarixDriver::BariXsend(const HostPacket& packet) {
  const BarixLine line = BuildBarixLine(packet);
  if (line.refusal != nullptr) {
    LogMessage(line.refusal, kLogError);
    return 0;
  }
  HexDump(Bytes(line.line), line.line.size());
  if (!WriteToDevice(line.line)) return kWriteFailed;
  return static_cast<int>(line.line.size());
}

bool cBarixDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'X':
      LogDebug("Got request to send raw");
      WriteToDevice(RawBarixLine(packet));
      return true;
    case 'x':
      LogDebug("Got request to simulate input");
      InputService(RawBarixLine(packet));
      return true;
    case 'D':
    case 'Q':
      return false;
    default:
      return true;  // the other letters mean nothing to this device
  }
}

bool cBarixDriver::PingController() {
  if (!WriteToDevice(kPing)) {
    LogMessage("No response from barix.", kLogError);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + pingAnswerWait_;
  std::string answer;
  bool otherLines = false;
  for (;;) {
    // The wait ends at its deadline whatever the device sends meanwhile
    // (line ends at full speed never make an answer), and watches the host.
    const DeviceWait wait = WaitOnDevice(RunningDevice().Descriptor(), POLLIN, deadline);
    if (wait.end == DeviceWaitEnd::kFailed) {
      LogMessage("select returned undocumented error (ping)", kLogError);
      return false;
    }
    if (wait.end == DeviceWaitEnd::kTimedOut) {
      InputService(answer);
      if (otherLines) {
        LogMessage("No match ping response.", kLogError);
      } else {
        LogDebug("Too long waiting for controller response (ping)");
      }
      return false;
    }
    std::array<std::uint8_t, kPingReadSize> received{};
    ssize_t got;
    do {
      got = read(RunningDevice().Descriptor(), received.data(), received.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      LogMessage("No response from barix.", kLogError);
      return false;
    }
    HexDump(received.data(), static_cast<std::size_t>(got));
    answer.append(reinterpret_cast<const char*>(received.data()), static_cast<std::size_t>(got));
    // Lines that crossed the ping are reported as usual; the answer itself
    // ends the wait.
    for (std::size_t end; (end = answer.find('\r')) != std::string::npos;) {
      std::string_view line(answer.data(), end);
      while (!line.empty() && line.front() == '\n') line.remove_prefix(1);
      if (IsPingAnswer(line)) {
        LogDebug("Got good response (ping)");
        InputService(std::string_view(answer).substr(end + 1));
        return true;
      }
      InputService(std::string_view(answer).substr(0, end + 1));
      answer.erase(0, end + 1);
      otherLines = true;
    }
    if (answer.size() > kPingAnswerMax) {
      InputService(answer);
      LogMessage("No match ping response.", kLogError);
      return false;
    }
  }
}
