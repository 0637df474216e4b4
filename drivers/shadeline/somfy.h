// The driver object of the shade remote-control interface: it turns the
// host's ON, OFF and Stop commands into the interface's command strings.
// The interface's replies and port errors do not matter to it: it answers
// nothing the host could use, and the host gets no acknowledgement.
#pragma once

#include <string>

#include "hostlink/quillard_command.h"
#include "ports/abstract_port.h"

class cSomfy : public iAbstractPortReceiver {
 public:
  // A host command for a unit: its command string goes to the interface;
  // an unsupported command or an unsafe address is logged at level 4.
  void HandleQuillardCommand(cQuillardCommand& cmd);

  // --- from the device port: ignored ---
  void PortDataAvailable(const std::string& data) override;
  void PortError(const std::string& message, int code) override;
};
