/*
 * Translates between host packets and the interface's text lines. A host command passes through
 * ZWsend and SendAndConfirm, which writes the line and blocks until both replies have come or one
 * wait fails. Device input passes through ZWInputService and parseZWMsg, which reports level
 * changes to the host. Both directions share reader_, so a line begun outside a reply wait can be
 * completed inside one. Bytes read beyond a reply stay in pending_ until the next reply wait or
 * BeforeWait consumes them. Start must open the device before ZWInit, which needs its descriptor.
 */
#include "cdrivers/meshascii/vizia_driver.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cdrivers/common/controller_flush.h"
#include "cdrivers/common/exit.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/running_device.h"
#include "cdrivers/common/serial_port.h"
#include "cdrivers/meshascii/raw_commands.h"
#include "cdrivers/meshascii/status_line.h"
#include "cdrivers/meshascii/vizia_commands.h"

namespace {

// LineDriverProfile builds the base from the fields given here; the assignments after it then set
// what differs for this driver.
DriverProfile MakeViziaProfile() {
  DriverProfile profile = LineDriverProfile({
      .tag = "viziazwave: ",
      .banner = "Vizia PNX version 1.0\r",
      .longestHostPacket = 62,
      .deviceReadSize = kLongestLine,
      .logTextLimit = 195,
      .hexDumpLimit = 254,
  });
  // Device, host address, host port, interface name and polling period.
  profile.minArguments = 5;
  profile.logHostMessages = true;
  profile.hexDumpStampsDebugVal = true;
  profile.sharedCcm = "AMDQ";
  profile.debugOnLevel = kLogInfo;
  profile.quitClosesDevice = false;
  profile.hostReadFailed =
      DriverEnd{"Reading from the QL Manager failed, Closing here too.", DeviceClose::kAfterPause, {}, 0};
  return profile;
}

const DeviceOpenFailures kViziaOpenFailures{
    .port = {"Could not open the specified port", FailureOutput::kHostLog, 1},
    .socket = {"Could not create a socket for the Vizia.", FailureOutput::kHostLog, 1},
    .resolve = {"Unable to resolve the Vizia's address.", FailureOutput::kStandardOutput, 1},
    .connect = {"Unable to open a socket for the Vizia.", FailureOutput::kStandardOutput, 1},
};

SerialSettings ViziaLineSettings() {
  SerialSettings settings;
  settings.baud = 9600;
  settings.dataBits = 8;
  settings.ignoreModemStatus = true;
  settings.dtrFailureText = "Error asserting DTR ";
  return settings;
}

bool WriteToDevice(std::span<const std::uint8_t> bytes) {
  return RunningDevice().Write(bytes.data(), bytes.size());
}

// The span points into the text and copies nothing, so the text must outlive its use; ZWsend keeps
// its CommandLine in scope until the replies are in.
std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The interface's replies to a command line are "<E" and "<X" followed by
// their code. Anything else that comes during the wait (a status line, line
// noise) is not the reply, whatever its place.
bool IsReplyLine(std::string_view line) {
  // The size test comes first so that an empty or one-character line is never indexed.
  return line.size() >= 2 && line[0] == '<' && (line[1] == 'E' || line[1] == 'X');
}

void LogRefusedLine(const char* why, std::string_view line) {
  LogMessage(std::string(why) + PrintableLine(line), kLogError);
}

}  // namespace

// Filled by a function call before main, so static initialisers in other source files cannot count
// on it being ready.
const DriverProfile kViziaProfile = MakeViziaProfile();

void cViziaDriver::Initialise() { SetPolling(PollingPeriod{}); }

// Sets polling_ and PingTime together so that they agree; Initialise, Start and ChangePolling all
// change the period through here.
void cViziaDriver::SetPolling(const PollingPeriod& polling) {
  polling_ = polling;
  PingTime = polling.seconds;
}

void cViziaDriver::Start(int argc, char** argv) {
  // Relies on five arguments being present, the number the profile gives as minArguments. The
  // period is parsed before the device is opened, so a bad one ends the driver without opening it.
  const auto polling = PollingFromArgument(argv[5]);
  if (!polling) {
    LogMessage("The polling period (argument 5) must be a number of seconds, 0 for none.", kLogError);
    EndDriver(1);
  }
  // argv[7] exists only when argc is at least 8, because argv[0] is counted too.
  if (NamesNetworkDevice(argv[1]) && argc < 8) {
    LogMessage("IP needs the Vizia's address and port (arguments 6 and 7).", kLogError);
    EndDriver(1);
  }
  OpenDeviceOrEnd(SerialOrTcpDevice(argc, argv, {.address = 6, .port = 7}, ViziaLineSettings(),
                                    TcpDeviceClose::kLikeSerialPort),
                  kViziaOpenFailures);
  SetPolling(*polling);
  // Runs after the open because it uses the running device's descriptor, and before "Ready !" so
  // that start-up output is dropped first.
  ZWInit();
  LogMessage("Ready !", kLogInfo);
}

timeval cViziaDriver::SelectTimeout() { return timeval{polling_.seconds, 0}; }

// Bytes left over from a reply wait have already been read from the descriptor, so waiting on it
// would not announce them; they are handled before the loop waits.
void cViziaDriver::BeforeWait() { ServePending(); }

void cViziaDriver::Idle() {
  // doPing decides whether silence leads to a poll, not the number of seconds.
  if (polling_.doPing) PingController();
}

void cViziaDriver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  ZWInputService(bytes, count);
}

HostAnswer cViziaDriver::Send(HostPacket& packet) { return HostAnswer::Echo(ZWsend(packet)); }

// The leading :: selects the free function; without it the member of the same name would hide it.
void cViziaDriver::ZWInit() { ::ZWInit(RunningDevice().Descriptor(), kFlushWait, kLongestLine); }

// Refusals are decided before monitor mode is looked at, so a bad command or node gives 3 in
// either mode. In monitor mode a valid command gives 0 with nothing written. Otherwise command 'A'
// for node 5 at level 40 is written as ">N5,L40\r" and the result is that of the reply waits.
int cViziaDriver::ZWsend(const HostPacket& packet) {
  const CommandLine command = BuildCommandLine(packet.Command(), packet[kHostUnit], packet[kHostLevel]);
  switch (command.outcome) {
    case CommandLine::Outcome::kLine:
      break;
    case CommandLine::Outcome::kUnknownCommand:
      LogMessage(" Unimplemented command--No Action", kLogError);
      return kResultRefused;
    case CommandLine::Outcome::kNodeOutOfRange:
      LogMessage(" Node " + std::to_string(packet[kHostUnit]) + " is out of range--No Action", kLogError);
      return kResultRefused;
  }
  if (PCT.monitorMode != 0) return kResultDone;
  return SendAndConfirm(BytesOf(command.line));
}

int cViziaDriver::PingController() { return SendAndConfirm(BytesOf(kPollLine)); }

int cViziaDriver::SendAndConfirm(std::span<const std::uint8_t> line) {
  HexDump(line);
  // After a failed write no reply is awaited, so the caller gets -1 at once instead of sitting out
  // the reply wait.
  if (!WriteToDevice(line)) return kResultWriteFailed;
  return AwaitReplies();
}

// The replies must come in order, and a failure on the first skips the second. Each has its own
// deadline, so with the default 10 seconds a command can block for about 20.
int cViziaDriver::AwaitReplies() {
  const int taken = WaitForAck(CmdAck, CmdAck.size());
  if (taken != kResultDone) return taken;
  return WaitForAck(TxAck, TxAck.size());
}

int cViziaDriver::WaitForAck(std::string_view text, std::size_t n) {
  // The deadline is fixed once, so status lines and noise handled in the loop do not extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + replyWait_;
  for (;;) {
    switch (NextReplyLine(deadline)) {
      case ReplyRead::kLine:
        break;
      case ReplyRead::kTimedOut:
        LogMessage("Too long waiting for controller response", kLogError);
        return kResultNoReply;
      case ReplyRead::kWaitFailed:
        LogMessage("select returned undocumented error", kLogError);
        return kResultWaitFailed;
      case ReplyRead::kClosed:
        LogDebug("Connection was closed by port !");
        return kResultBadReply;
      case ReplyRead::kReadFailed:
        // errno still belongs to the failed read, because NextReplyLine returns straight after it.
        LogMessage(std::string("Reading the interface failed: ") + std::strerror(errno), kLogError);
        return kResultBadReply;
    }
    const std::string_view line = reader_.Line();
    HexDump(BytesOf(line));
    if (!IsReplyLine(line)) {
      // Handled as it would be outside the wait: a status line is reported,
      // anything else dropped; the reply may still come.
      parseZWMsg(line);
      continue;
    }
    // Only the code is compared, so the line ending does not matter: "<E000\r\n" matches "<E000"
    // on five characters, while "<E001\r\n" fails. An "<X000" that arrives while "<E000" is
    // expected fails as well.
    if (line.substr(0, n) == text.substr(0, n)) {
      LogDebug("Successful ACK !");
      return kResultDone;
    }
    LogDebug("FAILED ACK !");
    return kResultBadReply;
  }
}

// Uses up pending_ before reading more, and stops at the first complete line with the rest left
// queued. If one read brings "<E000\r\n<X000\r\n<N007L255\r\n", the first call takes 7 bytes, the
// second takes the next 7 without reading, and the 11 bytes of the status line stay for
// ServePending.
cViziaDriver::ReplyRead cViziaDriver::NextReplyLine(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    while (!pending_.empty()) {
      const std::uint8_t byte = pending_.front();
      pending_.pop_front();
      switch (reader_.AddByte(static_cast<char>(byte))) {
        case rt::LineReader::Step::kNone: break;
        case rt::LineReader::Step::kLine: return ReplyRead::kLine;
        case rt::LineReader::Step::kOverLong:
          LogMessage("Oversized packet received, ignored.", kLogError);
          break;
      }
    }
    // The host is watched meanwhile; past the deadline the wait is over
    // however many other lines the interface keeps sending.
    const DeviceWait wait = WaitOnDevice(RunningDevice().Descriptor(), POLLIN, deadline);
    if (wait.end == DeviceWaitEnd::kFailed) return ReplyRead::kWaitFailed;
    if (wait.end == DeviceWaitEnd::kTimedOut) return ReplyRead::kTimedOut;
    std::array<std::uint8_t, kLongestLine> received{};
    const ssize_t got = read(RunningDevice().Descriptor(), received.data(), received.size());
    if (got < 0) {
      // An interrupted read goes back to the wait; the deadline is a fixed point in time, so the
      // retry gains no extra time.
      if (errno == EINTR) continue;
      return ReplyRead::kReadFailed;
    }
    if (got == 0) return ReplyRead::kClosed;
    pending_.insert(pending_.end(), received.begin(), received.begin() + got);
  }
}

void cViziaDriver::ServePending() {
  if (pending_.empty()) return;
  // A deque is not contiguous, so the bytes are copied into a vector to be passed as pointer and
  // count.
  const std::vector<std::uint8_t> bytes(pending_.begin(), pending_.end());
  pending_.clear();
  ZWInputService(bytes.data(), bytes.size());
}

// Keeps partial lines in reader_ between calls, so a line may be split over several reads. The
// result of parseZWMsg is not passed on: a rejected status line still gives 0, and only an
// oversized line gives 7.
int cViziaDriver::ZWInputService(const std::uint8_t* bytes, std::size_t count) {
  int result = kResultDone;
  for (std::size_t i = 0; i < count; ++i) {
    switch (reader_.AddByte(static_cast<char>(bytes[i]))) {
      case rt::LineReader::Step::kNone:
        break;
      case rt::LineReader::Step::kLine:
        HexDump(BytesOf(reader_.Line()));
        parseZWMsg(reader_.Line());
        break;
      case rt::LineReader::Step::kOverLong:
        // Dumps from the byte that hit the limit to the end of this input. The loop then goes on,
        // so later lines in the same input are still handled, but the result stays 7.
        HexDump(bytes + i, count - i);
        LogMessage("Oversized packet received, ignored.", kLogError);
        result = kResultBadReply;
        break;
    }
  }
  return result;
}

// Each verdict other than kStatus returns from the switch, so node and level are used below only
// for a line that parsed as a status.
int cViziaDriver::parseZWMsg(std::string_view line) {
  const StatusLine status = ParseStatusLine(line);
  switch (status.verdict) {
    case StatusLine::Verdict::kStatus:
      break;
    case StatusLine::Verdict::kNotStatus:
      HexDump(BytesOf(line));
      LogDebug("Unknown first char of message.");
      return kResultBadReply;
    case StatusLine::Verdict::kUnknownType:
      LogMessage("Unknown message type.", kLogError);
      return kResultBadReply;
    case StatusLine::Verdict::kNotLevel:
      // A node's sensor reading, scene button or the like: nothing the host
      // takes as the node's level.
      LogDebug("Node command that is no level report, not reported: " + PrintableLine(line));
      return kResultDone;
    case StatusLine::Verdict::kNodeTooHigh:
      LogMessage("NODE ID received greater than 128", kLogError);
      return kResultBadReply;
    case StatusLine::Verdict::kTooShort:
      LogRefusedLine("Status line too short, ignored: ", line);
      return kResultBadReply;
    case StatusLine::Verdict::kBadNode:
      LogRefusedLine("Status line without a node number, ignored: ", line);
      return kResultBadReply;
    case StatusLine::Verdict::kBadLevel:
      LogRefusedLine("Status line without a level, ignored: ", line);
      return kResultBadReply;
    case StatusLine::Verdict::kLevelTooHigh:
      LogRefusedLine("Status line with a level above 255, ignored: ", line);
      return kResultBadReply;
    case StatusLine::Verdict::kNodeZero:
      LogRefusedLine("Status line for node 0, ignored: ", line);
      return kResultBadReply;
  }
  // When Update returns false nothing is sent to the host, and the line still counts as done.
  if (!curvals_.Update(status.node, status.level)) return kResultDone;
  const auto report = BuildLevelReport(status.node, status.level, gTransId_);
  HexDump(report);
  WriteToHost(report.data(), report.size());
  // Advances only when a report has been written, and wraps from 255 to 0 as an unsigned byte.
  ++gTransId_;
  return kResultDone;
}

void cViziaDriver::ClearController() { LogMessage("Not implemented Clear ZW EEPROM memory", kLogInfo); }

// True means the command was recognised, not that it succeeded; a poll without a reply still
// returns true. Letter case matters: 'X' writes bytes to the interface, while 'x' treats bytes as
// if they had come from it.
bool cViziaDriver::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'P': PingController(); return true;
    case 'R': ClearController(); return true;
    case 'X': SendRaw(packet); return true;
    case 'l': ChangePolling(packet); return true;
    case 'x': SimulateInput(packet); return true;
    default: return false;
  }
}

// Raw lines go out in monitor mode too: the host asked for these bytes.
void cViziaDriver::SendRaw(const HostPacket& packet) {
  LogDebug("Got request to send raw");
  const auto line = RawLineOf(packet);
  // Only the dump is shortened, the whole line is written. The low six bits plus one give 1 to 64
  // bytes, capped at the line's size so that first() stays in range: a value of 5 dumps six bytes.
  const std::size_t dumped = std::min<std::size_t>(line.size(), (packet[kHostHouse] & 0x3F) + 1);
  HexDump(line.first(dumped));
  if (!WriteToDevice(line)) return;
  // The outcome of the replies reaches the host only through the log, as HandleCCM has no result
  // to carry it.
  AwaitReplies();
}

void cViziaDriver::SimulateInput(const HostPacket& packet) {
  LogDebug("Got request to simulate input");
  const auto input = SimulatedInputOf(packet);
  HexDump(input);
  // Uses the same reader_ as real input, so these bytes continue a partly received line, and a
  // simulated status line can produce a real level report.
  ZWInputService(input.data(), input.size());
}

void cViziaDriver::ChangePolling(const HostPacket& packet) {
  // The period travels in the packet's level byte, so it is at most 255 seconds; 0 is the request
  // to stop.
  const std::uint8_t seconds = packet[kHostLevel];
  SetPolling(PollingFromRequest(seconds));
  LogMessage(seconds != 0 ? "Polling has been started at requested rate" : "Polling will be stopped", kLogInfo);
}
