// The driver object of the shade remote-control interface: it turns the
// host's ON, OFF and Stop commands into the interface's command strings.
// The interface's replies do not matter to it: it answers nothing the host
// could use, and the host gets no acknowledgement.
#pragma once

#include <string>

#include "hostlink/quillard_command.h"
#include "ports/abstract_port.h"

class cSomfy : public iAbstractPortReceiver {
 public:
  // A host command for a unit: its command string goes to the interface;
  // an unsupported command or an unsafe address is logged at level 4.
  void HandleQuillardCommand(cQuillardCommand& cmd);

  // --- from the device port ---
  // The interface's replies: ignored.
  void PortDataAvailable(const std::string& data) override;
  // The port has closed itself and nothing reopens it, so every later
  // command would be lost without a trace: logged, and the driver ends.
  void PortError(const std::string& message, int code) override;
};
