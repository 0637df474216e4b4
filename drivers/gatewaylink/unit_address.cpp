/*
 * Splits a host unit address into device number, sub-unit and PIN-slot flag, and words the log
 * lines for an address that names no device. A "." decides the path: an address without one is
 * tested for the PIN-slot form, any other is cut into fields.
 */
#include "drivers/gatewaylink/unit_address.h"

#include <algorithm>

#include "runtime/text.h"

namespace vera {
namespace {

bool AllDigits(std::string_view text) {
  // std::all_of is true for an empty range; without the empty test "P3" and "25P" would pass as
  // PIN slots.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPinSlotAddress(std::string_view address) {
  // For "25P3" p is 2, so "25" and "3" are tested; a second "P", as in "25P3P4", lands in the tail
  // and fails.
  const size_t p = address.find_first_of("Pp");
  return p != std::string_view::npos && AllDigits(address.substr(0, p)) && AllDigits(address.substr(p + 1));
}

}  // namespace

UnitAddress ParseUnitAddress(std::string_view address) {
  UnitAddress parsed;
  if (address.find('.') == std::string_view::npos) {
    parsed.deviceId = rt::IntVal(address);
    parsed.isPinSlot = IsPinSlotAddress(address);
    return parsed;
  }
  const std::vector<std::string> fields = rt::Split(address, ".");
  parsed.hasSubUnit = true;
  parsed.deviceId = rt::IntVal(fields[0]);
  parsed.subUnit = fields[1];
  return parsed;
}

// The empty test comes first, as reading address[0] of an empty view is undefined.
bool IsSceneAddress(std::string_view address) { return !address.empty() && (address[0] == 'S' || address[0] == 's'); }

std::vector<std::string> NoSuchDeviceLines(std::string_view address, const std::vector<int>& registeredIds) {
  std::vector<std::string> lines;
  lines.reserve(registeredIds.size() + 2);
  lines.push_back("Vera has no device by the ID of " + std::string(address));
  lines.push_back("there are " + std::to_string(registeredIds.size()) + " devices in the index");
  for (size_t i = 0; i < registeredIds.size(); ++i) {
    lines.push_back("key " + std::to_string(i) + "=(" + std::to_string(registeredIds[i]) + ")");
  }
  return lines;
}

std::string NoSuchSubUnitDeviceLine(std::string_view address) {
  // "deivce" is the line as the host's users know it.
  return "Vera has no deivce by ID of " + std::string(address);
}

}  // namespace vera
