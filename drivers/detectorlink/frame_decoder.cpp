/*
 * Turns one frame into log lines and, where the host has something to learn, a unit report. Decode
 * checks size, type and payload length, then hands the payload to Status or Fault. These two share
 * state that lasts from frame to frame: the last presence of each unit and the set of units with a
 * low battery. Either one can therefore build a report that needs what the other has stored.
 */
#include "drivers/detectorlink/frame_decoder.h"

#include <cstdio>

#include "runtime/text.h"

namespace detectorlink {
namespace {

constexpr size_t kTypeAt = 2;
constexpr size_t kLengthAt = 4;
constexpr size_t kPayloadAt = 5;
// Marker, type, unused byte, length and the end byte.
constexpr size_t kShortestFrame = 6;
// Holds the status bits in a status frame and the code in a fault frame. Reading it relies on
// Decode's length check, so kUnitPayloadBytes must be at least 9.
constexpr size_t kStatusByteAt = 8;  // in the payload, from 0

// Plain char may be signed; without the cast a byte such as 0xF0 could turn into a huge unsigned
// value.
unsigned Byte(const std::string& bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::string HexDigits(unsigned long value, int digits) {
  // Room for the 16 digits of a 64-bit value and the closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%0*lX", digits, value);
  return text;
}

std::string HexNoLeadingZeros(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

// Fault deals with kNoFault and kLowBattery before it calls this, so neither needs a text here.
std::string FaultText(int code) {
  switch (code) {
    case 1:
      return "poor communication";
    case 3:
      return "WVD out of operating temperature range";
    case 4:
      return "Shell of WVD broken";
    case 5:
      return "WVD out of working warning";
    default:
      return "unknown fault code";
  }
}

FrameDecoder::UnitIds FrameDecoder::IdsOf(const std::string& payload) {
  // Both ids come low byte first: 78 56 34 12 reads as 12345678, and CD AB as ABCD.
  const unsigned long wap = Byte(payload, 0) | Byte(payload, 1) << 8 | Byte(payload, 2) << 16 |
                            static_cast<unsigned long>(Byte(payload, 3)) << 24;
  const unsigned long wvid = Byte(payload, 4) | Byte(payload, 5) << 8;
  return {HexDigits(wap, 8), HexDigits(wvid, 4)};
}

FrameOutcome FrameDecoder::Decode(const std::string& frame) {
  FrameOutcome out;
  // From six bytes on, the type and length reads are in range and the subtraction below cannot
  // wrap; at six it gives 0.
  if (frame.size() < kShortestFrame) {
    out.lines.push_back({"Rosim: frame too short to decode (" + rt::Hexify(frame) + ")"});
    return out;
  }
  const unsigned type = Byte(frame, kTypeAt);
  const size_t declared = Byte(frame, kLengthAt);
  // The payload as the length byte gives it, never reaching into the end byte.
  const std::string payload = frame.substr(kPayloadAt, std::min(declared, frame.size() - 1 - kPayloadAt));

  if (type == kTrafficFlow) {
    out.lines.push_back({"periodic traffic flow message received (" + rt::Hexify(payload) + ")"});
    return out;
  }
  if (type != kStatus && type != kStatusRepeat && type != kFault) {
    out.lines.push_back({"unknown packet type from Rosim (" + HexNoLeadingZeros(type) + ")"});
    return out;
  }
  if (type == kFault) {
    out.lines.push_back({"Rosim error message", true});
  } else {
    out.lines.push_back({"realtime status message received x" + HexNoLeadingZeros(type), true});
  }
  // A length byte of 12 in a 15-byte frame leaves min(12, 9) = 9 payload bytes and ends here.
  // Returning before Status or Fault keeps a damaged frame from changing the stored state.
  if (payload.size() < declared || payload.size() < kUnitPayloadBytes) {
    out.lines.push_back({"Rosim: malformed frame, payload of " + std::to_string(payload.size()) + " bytes where " +
                         std::to_string(std::max(declared, kUnitPayloadBytes)) + " are needed; nothing reported (" +
                         rt::Hexify(frame) + ")"});
    return out;
  }
  if (type == kFault) {
    Fault(payload, out);
  } else {
    Status(payload, out);
  }
  return out;
}

UnitReport FrameDecoder::ReportOf(const std::string& addr, bool present, bool first) const {
  // The battery state is looked up when the report is built, so low_battery_ must be up to date
  // before this call.
  return UnitReport{addr, present, first, IsLowBattery(addr)};
}

void FrameDecoder::Status(const std::string& payload, FrameOutcome& out) {
  const UnitIds ids = IdsOf(payload);
  const std::string addr = ids.Address();
  const unsigned status = Byte(payload, kStatusByteAt);
  // Only the lowest bit counts: 0x03 means present, 0x02 does not.
  const bool present = (status & 0x01) != 0;
  out.lines.push_back({"WAP ID: " + ids.wapId + " WVID: " + ids.wvid + " quillard unit address is " + addr, true});
  out.lines.push_back({"status byte value is ( " + HexNoLeadingZeros(status) + ")", true});
  out.lines.push_back({present ? "VehicalSense is true" : "VehicalSense is false", true});

  // Only a unit's first frame or a change is reported. Present, present, absent gives a report
  // with first set, then none, then one with first clear.
  const auto known = presence_.find(addr);
  if (known == presence_.end()) {
    presence_[addr] = present;
    out.report = ReportOf(addr, present, true);
  } else if (known->second != present) {
    known->second = present;
    out.report = ReportOf(addr, present, false);
  }
}

void FrameDecoder::Fault(const std::string& payload, FrameOutcome& out) {
  const UnitIds ids = IdsOf(payload);
  const std::string addr = ids.Address();
  const int code = static_cast<int>(Byte(payload, kStatusByteAt));
  if (code == kNoFault) {
    // The host learns of it from the next report, which has no "Batt".
    low_battery_.erase(addr);
    return;
  }
  if (code == kLowBattery) {
    // A repeated message leaves the set as it is, but is logged and, for a known unit, reported
    // again.
    low_battery_.insert(addr);
    out.lines.push_back({"received low battery message for " + addr});
    const auto known = presence_.find(addr);
    // A unit no status frame has announced waits for its first report.
    if (known != presence_.end()) out.report = ReportOf(addr, known->second, true);
    return;
  }
  // Other codes are only logged; they change no stored state and make no report.
  out.lines.push_back({"WAPID: " + ids.wapId + " WVID: " + ids.wvid + " quillard unit address: " + addr +
                       " fault: " + std::to_string(code) + " - " + FaultText(code)});
}

}  // namespace detectorlink
