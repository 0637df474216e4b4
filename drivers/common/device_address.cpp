#include <stdexcept>

#include "drivers/common/arguments.h"
#include "drivers/common/framework_driver.h"
#include "ports/device_port.h"
#include "runtime/text.h"

namespace framework {

DeviceAddress DeviceFromArguments(const std::vector<std::string>& args, const StartupOptions& options) {
  DeviceAddress device;
  const std::string first = Argument(args, 1, options.missingArguments);
  if (!ports::SelectsNetwork(first)) {
    device.portName = first;
    return device;
  }
  // N arguments follow the program; the device's two positions are counted
  // back from N, whatever stands between.
  const size_t n = args.size() - 1;
  const size_t back = options.deviceAddressAt == DeviceAddressAt::LastTwo ? 1 : 2;
  if (n < back + 1) {
    // The positions would reach before position 1.
    if (options.missingArguments == MissingArguments::RunTimeError) {
      throw std::out_of_range("the command line names no device address and port");
    }
  } else {
    device.address = args[n - back];
    device.port = rt::IntVal(args[n - back + 1]);
  }
  if (options.ipWithoutAddressOpensSerialPort && (device.address.empty() || device.port == 0)) {
    // "IP" without a usable address names a serial port of that name.
    device.portName = first;
    device.address.clear();
    device.port = 0;
    return device;
  }
  device.overTcp = true;
  return device;
}

}  // namespace framework
