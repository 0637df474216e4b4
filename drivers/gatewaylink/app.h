// The controller driver's main routine: command line, host link, controller
// object, long poll, main loop and drain.
#pragma once

#include <string>
#include <vector>

#include "runtime/application.h"

class App : public rt::Application {
 public:
  // Position 5 of the command line: Base64 of "user:password".
  std::string EncodedUserData;
  // The command line cut into positions; position 0 is the program's own.
  std::vector<std::string> fargs;

  // Fills fargs from the process's command line.
  void MassageCommandLine();

 protected:
  int Event_Run(const std::vector<std::string>& args) override;
  bool Event_UnhandledException(const std::exception& error) override;
};

