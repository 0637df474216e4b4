/*
 * Reads the address and command word from a host packet, has the command string built, and then
 * either sends it to the device port or logs why nothing was sent. Port errors go to the shared
 * ending routine.
 */
#include "drivers/shadeline/somfy.h"

#include "drivers/shadeline/command_strings.h"
#include "drivers/shadeline/globals.h"
#include "ports/device_port.h"
#include "ports/host_log.h"

void cSomfy::HandleQuillardCommand(cQuillardCommand& cmd) {
  const std::string addr = cmd.GetMulti("addr");
  const std::string mcmd = cmd.GetMulti("mcmd");
  const shadeline::CommandString command = shadeline::CommandFor(mcmd, addr);
  switch (command.outcome) {
    case shadeline::CommandOutcome::Unsupported:
      Globals::writelog("unsupported command: " + mcmd, 4);
      return;
    // The address is logged in hex so that the line end can be seen: "A1\rB2" shows as " 41 31 0D
    // 42 32".
    case shadeline::CommandOutcome::HoldsLineEnd:
      // The interface could take the part after the line end as a command.
      Globals::writelog("somfy: refused " + mcmd + ": a line end in the unit address (" + Globals::Hexify(addr) + ")",
                        4);
      return;
    case shadeline::CommandOutcome::Command:
      break;
  }
  Globals::SendToDevicePort(command.text);
  if (Globals::DebugMode) Globals::writelog("sending command: (" + command.text + ")", 4);
}

void cSomfy::PortDataAvailable(const std::string& /*data*/) {}

void cSomfy::PortError(const std::string& message, int code) { ports::EndOnPortError("somfy", message, code); }
