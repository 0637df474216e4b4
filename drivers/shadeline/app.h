// The shade driver's main routine: command line, random start delay, host
// link, device port, driver object, ready line, main loop and drain.
#pragma once

#include <exception>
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

namespace shadeline {

// The ready line, logged once the interface's port is open.
inline constexpr const char* kReadyLine = "Somfy Serial Remote Control interface version 1 (build 001) ready.";

// Everything the shared start-up needs of this driver. Tests take it to run
// the start-up in process with their own start-delay source.
framework::FrameworkDriver Driver();

}  // namespace shadeline

// The host dispatcher's hand-off of a unit command to Globals::gSomfy. The
// interface answers nothing, so the host never gets an acknowledgement or
// an error line; before the driver object exists the command is let pass.
CommandSupportModule::UnitResult HandUnitCommandToShades(cQuillardCommand& command);
