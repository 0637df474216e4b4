// The vehicle-detector driver's main routine: command line, host link,
// access-point port (serial, or a TCP port the access point connects to),
// decoder object, main loop and drain.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "drivers/common/framework_driver.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_command.h"
#include "runtime/application.h"

class App : public rt::Application {
 protected:
  int Event_Run(const std::vector<std::string>& args) override;
  bool Event_UnhandledException(const std::exception& error) override;
};

namespace detectorlink {

// The driver's start-up options.
framework::StartupOptions Options();

// The access-point port for `device`: a listening TCP port for "IP" (the
// access point connects to it; the address is not used), else the serial
// port at the row's line settings.
std::unique_ptr<iAbstractPort> MakeAccessPointPort(const framework::DeviceAddress& device);

// The host dispatcher's hand-off of a unit command: refused, before and
// after the decoder exists, since the access point takes no commands.
CommandSupportModule::UnitResult RefuseUnitCommand(cQuillardCommand& command);

}  // namespace detectorlink
