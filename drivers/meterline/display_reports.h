// Which reports a decoded display packet makes due, without any I/O: the
// value when it moved by the significant change since the last value
// reported (always for the first packet), then the unit when the mode or
// the multiplier changed since the last unit reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meterline {

struct DisplayReport {
  enum class Kind { Value, Unit };
  Kind kind;
  std::string text;  // the value text, or the unit-of-measure text

  bool operator==(const DisplayReport&) const = default;
};

class DisplayReports {
 public:
  // The reports due for one 9-byte packet, value first, and remembers what
  // they report. A slow drift is measured against the last value reported,
  // not against the previous packet.
  std::vector<DisplayReport> Due(std::string_view packet, double significantChange);

 private:
  std::string LastValueSent;
  int LastModeSent = -1;
  std::string LastUnitSent;
  bool FirstMeasurementSent = false;
};

}  // namespace meterline
