#include "drivers/gatewaylink/unit_address.h"

#include "runtime/text.h"

namespace vera {

UnitAddress ParseUnitAddress(std::string_view address) {
  UnitAddress parsed;
  if (address.find('.') == std::string_view::npos) {
    parsed.deviceId = rt::IntVal(address);
    return parsed;
  }
  const std::vector<std::string> fields = rt::Split(address, ".");
  parsed.hasSubUnit = true;
  parsed.deviceId = rt::IntVal(fields[0]);
  parsed.subUnit = fields[1];
  return parsed;
}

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
