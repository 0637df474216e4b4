/*
 * Turns the transceiver's byte stream into host reports. Until the start-up pause ends, incoming
 * bytes are dropped; after that each byte goes through reader_, and a completed packet is sent by
 * its type to a handler. Lighting goes straight to the host, while security, temperature and rain
 * packets must first pass the shared repeat filter.
 */
#include "cdrivers/rftransceiver/rftransceiver_driver.h"

#include <string>

#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/rf/rf_reports.h"
#include "cdrivers/rftransceiver/transceiver_packets.h"

const DriverProfile kRFXnProfile = MakeRfProfile("RFXn: ");

void cRfxTransceiver::StartDevice() {
  WriteToDevice(kTransceiverReset);
  startup_.ResetSent();
}

// Shortens the wait so that BeforeWait runs soon after the pause ends: 50 ms left gives {0,
// 50000}. From 1000 ms up the microsecond field would reach a full second, which timeval does not
// allow, so the base timeout stands.
timeval cRfxTransceiver::SelectTimeout() {
  const timeval second = cRfDriver::SelectTimeout();
  if (!startup_.Pausing()) return second;
  const long left = static_cast<long>(startup_.Left().count());
  return left >= 1000 ? second : timeval{0, left * 1000};
}

void cRfxTransceiver::BeforeWait() {
  if (!startup_.Due()) return;
  WriteToDevice(kTransceiverGetStatus);
  WriteToDevice(kTransceiverStartReceiver);
  AnnounceReady();
}

void cRfxTransceiver::DeviceInput(const std::uint8_t* bytes, std::size_t count) {
  if (startup_.Pausing()) {
    LogDebug("Transceiver restarting -- " + std::to_string(count) + " bytes dropped");
    return;
  }
  RFXInputService({bytes, count});
}

// reader_ keeps its place between calls, so a packet may span reads: 07 10 00 in one and 01 41 01
// 01 70 in the next complete one packet. Simulated input comes in here too, past the pause check.
void cRfxTransceiver::RFXInputService(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    switch (reader_.Add(byte)) {
      case cPacketReader::Step::kMore:
        break;
      case cPacketReader::Step::kPacket:
        HandlePacket(reader_.Packet());
        break;
      case cPacketReader::Step::kEmptyLength:
        LogDebug("Packet length 0 -- skipped");
        break;
      case cPacketReader::Step::kTooLong:
        // Logged once per refused packet: after a length of 40 the next 40 bytes each come back as
        // kMore.
        LogDebug("Packet length " + std::to_string(reader_.LengthByte()) + " does not fit -- packet skipped");
        break;
      case cPacketReader::Step::kNoLength:
        LogDebug("Packet length " + std::to_string(reader_.LengthByte()) + " is not a length -- byte dropped");
        break;
    }
  }
}

void cRfxTransceiver::HandlePacket(const TransceiverPacket& packet) {
  HexDump(packet.Bytes());
  switch (packet.Type()) {
    case kLighting1Packet: ParseLighting1(packet); break;
    case kLighting2Packet: ParseLighting2(packet); break;
    case kSecurity1Packet: parseSecurity1(packet); break;
    case kInterfaceAnswer:
    case kReceiverAnswer: LogAnswer(packet); break;
    case kRainPacket: ParseRain(packet); break;
    default:
      if (packet.Type() >= kTemperature1Packet && packet.Type() <= kTemperature3Packet) {
        ParseTemps(packet);
      } else {
        LogMessage("Un-handled message type received -- ignored.", kLogInfo);
      }
      break;
  }
}

void cRfxTransceiver::LogAnswer(const TransceiverPacket& packet) {
  // The transceiver's answers to its start-up commands: the status (its
  // firmware and the protocols it receives) and the receiver's start. They
  // are for whoever looks into a start-up, not for the host.
  LogDebug(packet.Type() == kInterfaceAnswer ? "Transceiver status or start answer received."
                                             : "Transceiver receiver answer received.");
}

namespace {

void ReportLighting(const LightingReport& lighting, const char* badCommandText, const char* badAddressText) {
  switch (lighting.fault) {
    case LightingReport::Fault::kCommand: LogMessage(badCommandText, kLogError); return;
    case LightingReport::Fault::kAddress: LogMessage(badAddressText, kLogInfo); return;
    case LightingReport::Fault::kNone: break;
  }
  // No repeat rule applies to lighting, so every packet that decodes without a fault is written.
  HexDump(lighting.report);
  WriteToHost(lighting.report.data(), lighting.report.size());
}

}  // namespace

void cRfxTransceiver::ParseLighting1(const TransceiverPacket& packet) {
  ReportLighting(DecodeLighting1(packet), "Unknown command received for lighting type 1",
                 "Un-handled house or unit in lighting type 1 -- ignored.");
}

void cRfxTransceiver::ParseLighting2(const TransceiverPacket& packet) {
  ReportLighting(DecodeLighting2(packet), "Illegal command received for lighting type 2",
                 "Un-handled house or unit in lighting type 2 -- ignored.");
}

void cRfxTransceiver::parseSecurity1(const TransceiverPacket& packet) {
  const RfKey key = DecodeSecurity1(packet);
  // Noted ahead of the repeat rule, so a code the filter holds back still counts as a good signal.
  NoteGoodSignals();
  if (!Filter().PassSecurity(key)) return;
  const CodeReport report = BuildCodeReport({kSecurityInterface, key.command, key.house, key.unit, 1, 0, 0});
  // The filter hears of a send only when the write succeeded; a failed one is not recorded as
  // sent.
  if (WriteReport(report)) Filter().SecuritySent();
}

void cRfxTransceiver::ParseTemps(const TransceiverPacket& packet) { ReportRaw(packet); }

void cRfxTransceiver::ParseRain(const TransceiverPacket& packet) {
  // Must be asked before ReportRaw, which records this packet as the last raw one; afterwards the
  // comparison would be with itself.
  const bool sameAsLast = Filter().SameAsLastRaw(packet.Bytes());
  if (ReportRaw(packet) && sameAsLast) LogDebug("Found type Rain.");
}

bool cRfxTransceiver::ReportRaw(const TransceiverPacket& packet) {
  if (!Filter().PassRaw(packet.Bytes())) return false;
  // The length goes in separately because the reader strips it from the bytes: a packet of 8 bytes
  // is reported as 08 and then those 8.
  const auto report = BuildRawReport(static_cast<std::uint8_t>(packet.length), packet.Bytes());
  HexDump(report);
  WriteToHost(report.data(), report.size());
  Filter().RawReported(packet.Bytes());
  return true;
}
