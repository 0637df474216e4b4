// The board driver's main routine: command line, host link, device port,
// driver object, main loop and drain.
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

// The host dispatcher's hand-off of a unit command to Globals::gArduino.
// Before the driver object exists the command is let pass without an answer.
CommandSupportModule::UnitResult HandUnitCommandToBoard(cQuillardCommand& command);
