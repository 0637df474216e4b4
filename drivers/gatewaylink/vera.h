// The controller object: the one Vera controller this driver polls.
#pragma once

#include <string>

#include "hostlink/quillard_command.h"

class cVera {
 public:
  // `encodedUserData` is Base64 of "user:password" (may be empty).
  explicit cVera(const std::string& encodedUserData);

  std::string VeraAddress;
  int VeraPort = 0;

  // Starts the long poll of the controller.
  void PollDevices();
  // Starts the poll's timers; nothing when they already run.
  void StartPollingTimers();

  // A host command for one of the controller's units; true when handled.
  bool HandleQuillardCommand(cQuillardCommand& command);
};
