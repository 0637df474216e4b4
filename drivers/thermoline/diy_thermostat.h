// The driver object of the home-made thermostat: it turns the device's
// name=value lines into reports and log lines for the host, and the host's
// unit commands into lines for the device. It talks to the device through
// Globals::gAbstractedPort and to the host through the host socket.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "drivers/thermoline/thermostat_lines.h"
#include "hostlink/quillard_command.h"
#include "ports/abstract_port.h"
#include "runtime/line_reader.h"

class cDIYThermostat : public iAbstractPortReceiver {
 public:
  // --- from the device port ---
  void PortDataAvailable(const std::string& data) override;
  // The device link failed: logged, and the driver ends.
  void PortError(const std::string& message, int code) override;

  // Takes the oldest received line not yet handled; empty when every line
  // received so far has been handled.
  std::optional<std::string> PopCommandFromBuffer();
  // Acts on one line from the device.
  void ProcessThermostatCommand(const std::string& line);

  // --- to the device ---
  // "ping=", once after start-up; logged as "ping sent".
  void DoPing();
  // The local time of day as the clock line.
  void SendClock();
  // "mesg=" and the host's text; `onSent` runs once the link has taken the
  // line whole.
  void SendHostMessage(const std::string& text, iAbstractPort::SentAction onSent = {});

  // A host command for one of the thermostat's units; true when its line
  // was handed to the port: the host gets its acknowledgement once the
  // device's link has taken the line whole, none when the port refused it
  // (the port logs why). A text or value holding a line end is refused
  // (logged, nothing sent), and so is an unknown unit: false.
  bool HandleQuillardCommand(cQuillardCommand& cmd);

  // --- reports to the host, one per name the device sends ---
  void ReceivedTemperature(const std::string& value);
  void ReceivedHumidity(const std::string& value);
  void ReceivedHeatSetpoint(const std::string& value);
  void ReceivedCoolSetpoint(const std::string& value);
  void ReceivedMode(const std::string& value);
  void ReceivedStatus(const std::string& value);
  void ReceivedFanMode(const std::string& value);
  void ReceivedMemory(const std::string& value);
  void ReceivedInterval(const std::string& value);

 private:
  // One "SetValue" report of `value` for the host unit `addr`.
  void ReportValue(const std::string& addr, const std::string& value);
  // Queues `line` and its carriage return for the device; `onSent` runs
  // once the link has taken it whole.
  void SendLine(const std::string& line, iAbstractPort::SentAction onSent = {});
  // Host text holding a carriage return or line feed is not sent: logged
  // at level 4 with the command's name and `what` the text is; true then.
  static bool RefusedForLineEnd(const std::string& mcmd, const std::string& what, const std::string& text);

  rt::LineReader framer_{rt::kCarriageReturnLines};
  // Lines cut by the framer and not yet handled, oldest first. Handling a
  // line may run the event loop and so deliver more data; queueing keeps
  // the lines in the order the device sent them.
  std::deque<std::string> lines_;
};
