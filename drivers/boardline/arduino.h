// The driver object of the board: it turns the board's address=value lines
// into on, off, value and description reports for the host, and the host's
// ON, OFF and SetValue commands into lines for the board. It talks to the
// board through Globals::gAbstractedPort and to the host through the host
// socket.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "hostlink/quillard_command.h"
#include "ports/abstract_port.h"
#include "runtime/line_reader.h"

class cArduino : public iAbstractPortReceiver {
 public:
  // --- from the device port ---
  // Every chunk as read; in debug mode logged as text and as hex.
  void PortDataAvailable(const std::string& data) override;
  // The board link failed: logged, and the driver ends.
  void PortError(const std::string& message, int code) override;

  // Takes the oldest received line not yet handled; empty when every line
  // received so far has been handled.
  std::optional<std::string> PopCommandFromBuffer();
  // Acts on one line from the board (without its carriage return).
  void ProcessArduinoCommand(const std::string& line);

  // A host command for one of the board's units; true when its line was
  // handed to the port: the host gets its acknowledgement once the board's
  // link has taken the line whole, none when the port refused it (the port
  // logs why). False for a command that makes no line (logged).
  bool HandleQuillardCommand(cQuillardCommand& cmd);

 private:
  // Queues one line with its carriage return; `onSent` runs once the link
  // has taken it whole.
  void SendLine(const std::string& line, iAbstractPort::SentAction onSent);

  rt::LineReader framer_{rt::kCarriageReturnLines};
  // Lines cut by the framer and not yet handled, oldest first. Handling a
  // line may run the event loop and so deliver more data; queueing keeps
  // the lines in the order the board sent them.
  std::deque<std::string> lines_;
};
