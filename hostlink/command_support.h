// The dispatcher of host packets: commands for the driver itself (quit,
// ping, debug, raw data) are obeyed here; every other packet goes to the
// driver object, and a handled one is acknowledged.
#pragma once

#include <functional>
#include <string>

#include "hostlink/quillard_command.h"

namespace CommandSupportModule {

// A carriage return, set when the host connection is opened.
extern std::string cr;

// The debug flag of the program that keeps it here instead of in Globals.
extern bool DebugMode;

// What the driver object did with a unit command.
enum class UnitResult {
  Handled,  // acknowledged to the host
  Refused,  // logged as "error handling command"
  Silent,   // nothing more (the driver logged what it wanted)
};
using UnitHandler = std::function<UnitResult(cQuillardCommand&)>;

// The driver object's hand-off; until one is set, unit commands are refused.
void SetUnitHandler(UnitHandler handler);
// Runs after a quit or ping command has set DoQuit.
void SetQuitAction(std::function<void()> action);

// Whether the packet is a command that ends the driver (quit or ping).
bool EndsTheDriver(const cQuillardCommand& command);

// Called by the framing once for every packet, in arrival order; a quit or
// ping that waits behind a dispatch in progress is handed over at once.
void HandleIncomingCommand(cQuillardCommand& command);

}  // namespace CommandSupportModule
