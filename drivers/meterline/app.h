// The multimeter driver's main routine: command line, host link, threshold,
// decoder, device port, main loop and drain; run-time errors end it with the
// number of the start-up step it had reached.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/quillard_command.h"
#include "runtime/application.h"

class App : public rt::Application {
 protected:
  int Event_Run(const std::vector<std::string>& args) override;
  bool Event_UnhandledException(const std::exception& error) override;
};

// The meter is one way: every command for a unit is answered with a log line
// and never acknowledged.
CommandSupportModule::UnitResult RefuseUnitCommand(cQuillardCommand& command);

// What the host's quit and ping commands do besides the quit line: the
// decoder, once it exists, closes the device port.
void CloseMeterOnQuit();
