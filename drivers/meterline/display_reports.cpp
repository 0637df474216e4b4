#include "drivers/meterline/display_reports.h"

#include <cmath>
#include <utility>

#include "drivers/meterline/display_packet.h"
#include "runtime/text.h"

namespace meterline {

std::vector<DisplayReport> DisplayReports::Due(std::string_view packet, double significantChange) {
  std::vector<DisplayReport> due;
  const std::string value = ValueText(packet);
  bool value_due = !FirstMeasurementSent;
  FirstMeasurementSent = true;
  // A text that holds no number ("----", " OL ") counts as 0.
  if (!value_due) value_due = std::fabs(rt::Val(LastValueSent) - rt::Val(value)) >= significantChange;
  if (value_due) {
    due.push_back({DisplayReport::Kind::Value, value});
    LastValueSent = value;
  }
  // A new multiplier changes the unit as much as a new mode does.
  const int mode = ModeOf(packet);
  std::string unit = UnitText(packet);
  if (mode != LastModeSent || unit != LastUnitSent) {
    due.push_back({DisplayReport::Kind::Unit, unit});
    LastModeSent = mode;
    LastUnitSent = std::move(unit);
  }
  return due;
}

}  // namespace meterline
