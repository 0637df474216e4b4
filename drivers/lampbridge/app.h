// The lighting-bridge driver's main routine: command line, banner, host
// link, the bridge settings, the first deep scan, the timers, the main loop
// and the exit drain.
#pragma once

#include <string>
#include <vector>

#include "runtime/application.h"

class App : public rt::Application {
 protected:
  int Event_Run(const std::vector<std::string>& args) override;
  bool Event_UnhandledException(const std::exception& error) override;
};
