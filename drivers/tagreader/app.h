// The tag reader driver's main routine: command line, host link, reader
// object, device port with the reader type's line speed, the main loop with
// its time-out sweep, and the drain.
#pragma once

#include <string>
#include <vector>

#include "runtime/application.h"

class App : public rt::Application {
 public:
  // Length of one main-loop slice in milliseconds; the serial set-up picks
  // it by reader type, a TCP reader keeps the default.
  int SleepTime = 0;

 protected:
  int Event_Run(const std::vector<std::string>& args) override;
};
