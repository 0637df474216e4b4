// Turns the access point's frames into reports and log lines for the host.
// No I/O: a frame goes in, what to log and what to report comes out; the
// detectors' last reported presence and their low-battery marks are kept
// here for the life of the driver.
//
// Each detector (WVD) behind an access point (WAP) is one host unit,
// addressed by the WAP ID as eight and the WVID as four upper-case hex
// digits. Status frames (0x61, 0x6A) report a vehicle present (ON) or absent
// (OFF) when it changes, the first one with "UpDt"; fault frames (0x63) set
// the low-battery mark (code 2), clear it (code 0) or are logged; traffic
// flow frames (0x62) are logged. A status or fault frame whose payload is
// shorter than it says, or too short to hold the status byte, reports
// nothing: it is logged as malformed, so no unit is made up from a damaged
// frame.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace detectorlink {

struct LogLine {
  std::string text;
  bool debugOnly = false;  // sent only in debug mode
  bool operator==(const LogLine&) const = default;
};

// One report of a unit to the host.
struct UnitReport {
  std::string addr;
  bool present = false;
  bool firstReport = false;  // "UpDt" "true"
  bool lowBattery = false;   // "Batt" "0"
  bool operator==(const UnitReport&) const = default;
};

struct FrameOutcome {
  std::vector<LogLine> lines;  // in order, before the report
  std::optional<UnitReport> report;
};

// Frame types and fault codes the access point sends.
enum FrameType : std::uint8_t { kStatus = 0x61, kTrafficFlow = 0x62, kFault = 0x63, kStatusRepeat = 0x6A };
enum FaultCode : std::uint8_t { kNoFault = 0, kLowBattery = 2 };

class FrameDecoder {
 public:
  // Bytes of a status or fault payload that are read: ids and status byte.
  static constexpr size_t kUnitPayloadBytes = 9;

  // Decodes one whole frame as FrameCutter gives it.
  FrameOutcome Decode(const std::string& frame);

  bool IsKnown(const std::string& addr) const { return presence_.count(addr) != 0; }
  bool IsLowBattery(const std::string& addr) const { return low_battery_.count(addr) != 0; }

 private:
  struct UnitIds {
    std::string wapId;  // eight hex digits
    std::string wvid;   // four hex digits
    std::string Address() const { return wapId + wvid; }
  };
  static UnitIds IdsOf(const std::string& payload);

  void Status(const std::string& payload, FrameOutcome& out);
  void Fault(const std::string& payload, FrameOutcome& out);
  UnitReport ReportOf(const std::string& addr, bool present, bool first) const;

  // The presence last reported for every unit seen in a status frame.
  std::map<std::string, bool> presence_;
  // Units whose detector reported a low battery and no "no fault" since.
  std::set<std::string> low_battery_;
};

// The text of a fault code in the fault line.
std::string FaultText(int code);

}  // namespace detectorlink
