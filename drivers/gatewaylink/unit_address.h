// Host unit addresses of the controller driver ("addr"): "12" is device
// 12's master unit, "12.heat" a sub-unit of it, "S7" scene 7, "25P3" slot 3
// of door lock 25's PIN codes. A PIN slot only reports a changed code; it
// takes no command, so that a host echoing its state back cannot work the
// lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vera {

// The sub-unit name of a master unit.
inline constexpr std::string_view kMasterUnit = "none";

struct UnitAddress {
  // The device number: the leading number of the address (or of its first
  // "."-field), cut to a 32-bit integer; 0 when there is none.
  int deviceId = 0;
  // True when the address holds a ".".
  bool hasSubUnit = false;
  // The text between the first and the second "." ("none" for a master unit).
  std::string subUnit{kMasterUnit};
  // A door-lock PIN slot: digits, "P" (either case), digits.
  bool isPinSlot = false;
};

UnitAddress ParseUnitAddress(std::string_view address);

// Scene addresses begin with "S" in either letter case.
bool IsSceneAddress(std::string_view address);

// The level-4 lines logged when a master-unit address names no registered
// device: the address, the number of registered devices, then one line per
// registry key in enumeration order.
std::vector<std::string> NoSuchDeviceLines(std::string_view address, const std::vector<int>& registeredIds);

// The one line logged when a sub-unit address names no registered device.
std::string NoSuchSubUnitDeviceLine(std::string_view address);

}  // namespace vera
