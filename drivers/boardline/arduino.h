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

  // A host command for one of the board's units; true when its line reached
  // the board whole (the host then gets its acknowledgement).
  bool HandleQuillardCommand(cQuillardCommand& cmd);

 private:
  // Sends one line with its carriage return; false when it did not reach
  // the board whole.
  bool SendLine(const std::string& line);

  // The last line was given up before it reached the board whole.
  bool line_cut_short_ = false;
  rt::LineReader framer_{rt::kCarriageReturnLines};
  // Lines cut by the framer and not yet handled, oldest first. Handling a
  // line may run the event loop and so deliver more data; queueing keeps
  // the lines in the order the board sent them.
  std::deque<std::string> lines_;
};
