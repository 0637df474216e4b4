/*
 * Joins the board's port to the host socket and acts on what the boardline functions decide about
 * each text. Chunks from the port are cut into lines and queued, then each line taken off the
 * queue becomes a report packet, a log line or nothing. In the other direction a host command is
 * made into one board line, and its acknowledgement travels with the line as a callback to the
 * port.
 */
#include "drivers/boardline/arduino.h"

#include <utility>

#include "drivers/boardline/board_lines.h"
#include "drivers/boardline/globals.h"
#include "hostlink/command_support.h"
#include "hostlink/quillard_support.h"
#include "ports/device_port.h"
#include "ports/host_log.h"

namespace {

void SendReport(cQuillardCommand& report) {
  // Without a host socket the report is dropped silently.
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(report);
}

// The report of a line that names a unit and a value.
void Report(const boardline::BoardLine& line) {
  using boardline::LineMeaning;
  cQuillardCommand report;
  switch (line.meaning) {
    case LineMeaning::On:
      report.SetMulti("mcmd", "ON");
      break;
    case LineMeaning::Off:
      report.SetMulti("mcmd", "OFF");
      break;
    case LineMeaning::Value:
      report.SetMulti("mcmd", "SetValue");
      report.SetMulti("Valu", line.value);
      break;
    // Only Description gets here: ProcessArduinoCommand returns on Empty, NoAddress and NoValue
    // before it calls Report.
    default:
      report.SetMulti("mcmd", "SetDesc");
      report.SetMulti("DATA", line.value);
      break;
  }
  report.SetMulti("addr", line.address);
  SendReport(report);
}

}  // namespace

void cArduino::PortDataAvailable(const std::string& data) {
  if (Globals::DebugMode) {
    QuillardSupport::LogToHost("received data: (" + data + ")", 2);
    QuillardSupport::LogToHost(Globals::Hexify(data), 2);
  }
  // The whole chunk is queued before its first line is handled. If handling a line brings in more
  // data, the nested call drains the queue and the outer loop then finds it empty.
  for (auto& line : framer_.Add(data)) lines_.push_back(std::move(line));
  if (framer_.Dropped() > 0) {
    const std::string dropped = std::to_string(framer_.Dropped());
    QuillardSupport::LogToHost("arduino: dropped " + dropped + " bytes of board text without a line end", 4);
  }
  while (auto line = PopCommandFromBuffer()) ProcessArduinoCommand(*line);
}

void cArduino::SendLine(const std::string& line, iAbstractPort::SentAction onSent) {
  // The carriage return is added only here, so LineForHostCommand can refuse any line end it finds
  // in a line.
  Globals::SendToDevicePortThen(line + "\r", std::move(onSent));
}

void cArduino::PortError(const std::string& message, int code) { ports::EndOnPortError("arduino", message, code); }

std::optional<std::string> cArduino::PopCommandFromBuffer() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  // The line leaves the queue before it is handled, so a nested call cannot handle it twice.
  lines_.pop_front();
  return line;
}

void cArduino::ProcessArduinoCommand(const std::string& text) {
  using boardline::LineMeaning;
  const boardline::BoardLine line = boardline::ReadBoardLine(text);
  switch (line.meaning) {
    case LineMeaning::Empty:
      return;
    case LineMeaning::NoAddress:
      // A value without a unit cannot be reported; say so rather than lose it.
      QuillardSupport::LogToHost("arduino: line without an address dropped: (" + text + ")", 4);
      return;
    case LineMeaning::NoValue:
      // Sketches print free text this way: it reaches the host as a log line.
      QuillardSupport::LogToHost(line.address, 4);
      return;
    default:
      Report(line);
      return;
  }
}

bool cArduino::HandleQuillardCommand(cQuillardCommand& cmd) {
  const std::string addr = cmd.GetMulti("addr");
  const std::string mcmd = cmd.GetMulti("mcmd");
  const boardline::HostLine line = boardline::LineForHostCommand(mcmd, addr, cmd.GetMulti("Valu"));
  switch (line.outcome) {
    case boardline::HostLineOutcome::Line:
      SendLine(line.line, CommandSupportModule::AcknowledgeLater(cmd));
      return true;
    case boardline::HostLineOutcome::HoldsLineEnd:
      // The board would take the rest as a line of its own.
      QuillardSupport::LogToHost("arduino: refused " + mcmd + ": a line end in its address or value (" +
                                     Globals::Hexify(addr + "=" + cmd.GetMulti("Valu")) + ")",
                                 4);
      return false;
    case boardline::HostLineOutcome::BadAddress:
      QuillardSupport::LogToHost(
          "arduino: refused " + mcmd + ": an empty address or one holding \"=\" (" + Globals::Hexify(addr) + ")", 4);
      return false;
    // No log line here; the false answer makes HandUnitCommandToBoard return Refused.
    case boardline::HostLineOutcome::Unsupported:
      break;
  }
  return false;
}
