// The dispatcher of host packets: commands for the driver itself (quit,
// ping, debug, raw data) are obeyed here; every other packet goes to the
// driver object, and a handled one is acknowledged.
#pragma once

#include <functional>
#include <string>

#include "hostlink/quillard_command.h"
#include "runtime/pending_action.h"

namespace CommandSupportModule {

// A carriage return, set when the host connection is opened.
extern std::string cr;

// What the driver object did with a unit command.
enum class UnitResult {
  Handled,  // acknowledged to the host
  Pending,  // carried out later: the driver acknowledges it with Acknowledge
  Refused,  // logged as "error handling command"
  Silent,   // nothing more (the driver logged what it wanted)
};
using UnitHandler = std::function<UnitResult(cQuillardCommand&)>;

// The driver object's hand-off; until one is set, unit commands are refused.
void SetUnitHandler(UnitHandler handler);
// Runs after a quit or ping command has set DoQuit.
void SetQuitAction(std::function<void()> action);

// Where bytes for the device go: the driver hands the dispatcher its way to
// the device once it has one (the debug switch's device line and raw data
// reach the device through it). Until then such bytes are dropped.
// `onSent` runs once the device's link has taken all of the bytes, and is
// dropped unrun when they are refused, at once or later.
using DeviceSender = std::function<void(const std::string& bytes, rt::PendingAction onSent)>;
void SetDeviceSender(DeviceSender sender);

// Sends `bytes` to the device through the driver's sender, if any.
void SendToDevice(const std::string& bytes);

// The raw-data debug line: "send raw data (<hex of data>)".
std::string RawDataLine(const std::string& data);

// Logs RawDataLine(data) at level 2 as a host-link line, in debug mode only.
// What a row without its own raw-data hook does.
void LogRawDataLine(const std::string& data);

// Sends the host the acknowledgement of `command`: for a command handled at
// once the dispatcher does it, for a pending one the driver, when its work
// is done.
void Acknowledge(const cQuillardCommand& command);
// What sends `command`'s acknowledgement when run, for a command that is
// pending on work that ends later (a line the device link has yet to take).
// It keeps the acknowledgement's wire form and nothing else, so a queue
// can count what it keeps.
rt::PendingAction AcknowledgeLater(const cQuillardCommand& command);

// Whether the packet is a command that ends the driver (quit or ping).
bool EndsTheDriver(const cQuillardCommand& command);

// Called by the framing once for every packet, in arrival order; a quit or
// ping that waits behind a dispatch in progress is handed over at once.
void HandleIncomingCommand(cQuillardCommand& command);

}  // namespace CommandSupportModule
