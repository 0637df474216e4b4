// The range finder's main routine: command line with the filter settings,
// host link, driver object, device port, main loop with the reading
// watchdog, drain.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "drivers/rangefinder/reading_watchdog.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_command.h"
#include "runtime/application.h"

class App : public rt::Application {
 protected:
  int Event_Run(const std::vector<std::string>& args) override;
  bool Event_UnhandledException(const std::exception& error) override;
};

namespace rangefinder {

// The host dispatcher's hand-off of a unit command: the sensor has no units
// to command, so the command is only logged ("got some other message") and
// never acknowledged. Needs no driver object.
CommandSupportModule::UnitResult AnswerUnitCommand(cQuillardCommand& command);

// The quit and ping commands' last step: the device port is closed when one
// exists.
void CloseDevicePort();

// The main loop's look after each turn: asks `watchdog` about
// Globals::gMaxSonarPort's latest reading and logs its verdict. False when
// the sensor has been silent too long: the line is logged, the event loop
// runs half a second more and the loop is to end without DoQuit.
bool WatchReadings(ReadingWatchdog& watchdog);

}  // namespace rangefinder
