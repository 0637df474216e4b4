/*
 * Cuts bytes from the receiver or from simulated input into frames, classifies each completed
 * frame and reports it to the host if the repeat filter lets it through. FrameBytes is the one
 * loop for both sources, and the Outcome of a frame tells it to go on, to drop the rest of the
 * read or to signal a protocol break. DeviceInput answers a break by clearing the framing and the
 * filter's last code; simulated input does not. The framer, the awaited answers and the cut mark
 * last from one read to the next, so a frame may be spread over several reads.
 */
#include "cdrivers/rfreceiver/rfreceiver_driver.h"

#include <string>

#include "cdrivers/common/hex.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/rf/rf_reports.h"
#include "cdrivers/rfreceiver/frame_kinds.h"
#include "cdrivers/rfreceiver/receiver_codes.h"

namespace {

// The receiver takes its mode command byte first: 0xF0, then the mode.
// 0x2C: every frame with its bit count, what this driver decodes.
constexpr std::uint8_t kVariableLengthMode[] = {0xF0, 0x2C};
// 0x29: the framing of an X10 W800 receiver, which this driver does not
// decode.
constexpr std::uint8_t kW800Mode[] = {0xF0, 0x29};

// Serves X10, KaKu and security keys alike; the interface letter sets the security ones apart.
CodeReport X10Report(std::uint8_t interfaceLetter, const RfKey& key) {
  return BuildCodeReport({interfaceLetter, key.command, key.house, key.unit, 1, 0, 0});
}

}  // namespace

const DriverProfile kRFXProfile = MakeRfProfile("RFX: ");

void cRfxReceiver::StartDevice() {
  SendModeCommand(kVariableLengthMode);
  AnnounceReady();
}

void cRfxReceiver::SendModeCommand(std::span<const std::uint8_t, 2> command) {
  WriteToDevice(command);
  // The answer repeats the mode byte, not the 0xF0 before it.
  modeAnswers_.Expect(command[1]);
  // The receiver sends the rest of a frame it had begun before it answers;
  // that rest is still framed, so it is not taken for frames of its own,
  // and the frame is then dropped.
  cutFrame_ = framer_.Expected() != 0;
}

bool cRfxReceiver::TakeModeAnswer(std::uint8_t byte) {
  // Take is called for bytes inside a frame too, since it counts them towards the limit after
  // which the answer is given up.
  if (!modeAnswers_.Take(byte, framer_.Expected() == 0)) return false;
  LogDebug(std::string("Receiver answered its mode command with ") + Hex2Ascii(byte >> 4) + Hex2Ascii(byte & 0x0F) +
           ".");
  return true;
}

void cRfxReceiver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  // Noise also ends the read early but gives false, so it leaves the repeat filter as it was.
  if (!FrameBytes({bytes, count}, true)) return;
  framer_.Reset();
  cutFrame_ = false;
  Filter().ForgetLastCode();
  LogDebug("Protocol Break");
  // Repeats of the broken frame's code must not pass as new codes.
  Filter().Window().Start();
}

bool cRfxReceiver::RFXInputService(std::span<const std::uint8_t> bytes) { return FrameBytes(bytes, false); }

// Only the receiver answers mode commands: simulated input is framed as it
// comes.
bool cRfxReceiver::FrameBytes(std::span<const std::uint8_t> bytes, bool fromReceiver) {
  for (const std::uint8_t byte : bytes) {
    // Looked at before framing: read as a bit count, an answer of 0x2C would announce 44 bits and
    // swallow the next six bytes.
    if (fromReceiver && TakeModeAnswer(byte)) continue;
    if (!framer_.Add(byte)) continue;
    // The mark falls with the first frame completed after the command, so the frames behind it are
    // handled as usual.
    if (cutFrame_) {
      cutFrame_ = false;
      LogDebug("Frame cut by a mode command dropped");
      continue;
    }
    switch (HandleFrame(framer_.Frame())) {
      case Outcome::kGoOn: break;
      // Returning here skips the bytes after the noise; they never reach the framer.
      case Outcome::kDropRest: return false;
      case Outcome::kProtocolBreak: return true;
    }
  }
  return false;
}

cRfxReceiver::Outcome cRfxReceiver::HandleFrame(const RadioFrame& frame) {
  switch (ClassifyFrame(frame)) {
    case FrameKind::kOther: parseRFXotic(frame); return Outcome::kGoOn;
    case FrameKind::kKaKu: parseKaKuAC(frame); return Outcome::kGoOn;
    case FrameKind::kX10: return parseW800Msg(frame);
    case FrameKind::kX10BadCheck: return Outcome::kProtocolBreak;
    case FrameKind::kNoise: return Outcome::kDropRest;
    case FrameKind::kSecurity: parseSecurity(frame); return Outcome::kGoOn;
    // A failed second pair costs a security frame only itself, while for an X10 frame it breaks
    // the protocol.
    case FrameKind::kSecurityBadCheck: return Outcome::kGoOn;
    case FrameKind::kSensor: parseRFXcom(frame); return Outcome::kGoOn;
  }
  // Each kind returns above; this covers a value outside the enum.
  return Outcome::kGoOn;
}

cRfxReceiver::Outcome cRfxReceiver::parseW800Msg(const RadioFrame& frame) {
  // The unit has to be read before ReportKeyed hands this new key to the filter.
  const auto key = DecodeX10Frame(frame[0], frame[2], Filter().LastKey().unit);
  if (!key) {
    LogDebug("Protocol break -- illogical bits in message");
    return Outcome::kProtocolBreak;
  }
  // Comes before the repeat filter, so it also runs for a repeat that is then dropped.
  NoteGoodSignals();
  ReportKeyed(*key, X10Report(kRadioInterface, *key));
  return Outcome::kGoOn;
}

void cRfxReceiver::parseSecurity(const RadioFrame& frame) {
  const RfKey key = DecodeSecurityFrame(frame[0], frame[2]);
  NoteGoodSignals();
  if (!Filter().PassSecurity(key)) return;
  // The filter is told of the report only when WriteReport answers true.
  if (WriteReport(X10Report(kSecurityInterface, key))) Filter().SecuritySent();
}

void cRfxReceiver::parseRFXcom(const RadioFrame& frame) {
  const SensorReading reading = DecodeSensorFrame(frame);
  const SensorReport report = BuildSensorReport(reading);
  // Bytes 12 to 15 are a "0" and the three value digits, such as "0097". The dump comes before the
  // filter, so repeats show up in it too.
  HexDump(std::span<const std::uint8_t>(report).subspan(12, 4));
  ReportKeyed(reading.key, report);
}

void cRfxReceiver::parseKaKuAC(const RadioFrame& frame) {
  // The raw rule goes by the frame's bytes, not by the decoded key as for X10 codes.
  if (!Filter().PassRaw(frame.Bytes())) return;
  ReportRaw(frame, X10Report(kRadioInterface, DecodeKaKuFrame(frame)));
}

void cRfxReceiver::parseRFXotic(const RadioFrame& frame) {
  if (!Filter().PassRaw(frame.Bytes())) return;
  ReportRaw(frame, BuildRawReport(frame.bitCount, frame.Bytes()));
}

void cRfxReceiver::ReportKeyed(const RfKey& key, std::span<const std::uint8_t> report) {
  if (!Filter().PassKeyed(key)) return;
  if (WriteReport(report)) Filter().KeyedSent();
}

void cRfxReceiver::ReportRaw(const RadioFrame& frame, std::span<const std::uint8_t> report) {
  HexDump(report);
  WriteToHost(report.data(), report.size());
  Filter().RawReported(frame.Bytes());
}

bool cRfxReceiver::HandleDriverCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'E':
      SendModeCommand(kVariableLengthMode);
      LogMessage("RFX put into RFX mode F02C.", kLogInfo);
      return true;
    case 'G':
      SendModeCommand(kW800Mode);
      LogMessage("RFX put into W800 mode. YOU DON'T WANT THIS !!", kLogInfo);
      return true;
    case 'H':
      Filter().EnterStealth();
      LogMessage("Entering wireless stealth mode", kLogInfo);
      return true;
    case 'I':
      Filter().LeaveStealth();
      LogMessage("Reverting to normal wireless check Mode", kLogInfo);
      return true;
    default:
      // False tells the caller that the command is none of this driver's own.
      return false;
  }
}
