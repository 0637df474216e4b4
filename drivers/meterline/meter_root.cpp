/*
 * Turns bytes from the device port into host commands: each chunk goes through the cutter, the
 * packets it completes go to the report filter, and what is due goes out over the host socket.
 * Cutter and filter keep state between calls, so chunks must arrive in stream order but may end
 * inside a packet.
 */
#include "drivers/meterline/meter_root.h"

#include "drivers/meterline/globals.h"
#include "hostlink/quillard_command.h"
#include "hostlink/quillard_support.h"
#include "ports/host_log.h"

namespace {

void SendReport(const meterline::DisplayReport& report) {
  // Without a host socket the report is dropped, yet Due has already remembered it as sent, so it
  // is not repeated.
  if (!QuillardSupport::QuillardSocket) return;
  cQuillardCommand command;
  if (report.kind == meterline::DisplayReport::Kind::Value) {
    command.SetMulti("mcmd", "SetValue");
    command.SetMulti("Valu", report.text);
  } else {
    command.SetMulti("mcmd", "SetUnitOfMeasure");
    command.SetMulti("DATA", report.text);
  }
  command.SetMulti("addr", cMeterRoot::kUnitAddress);
  QuillardSupport::QuillardSocket->SendCommand(command);
}

}  // namespace

void cMeterRoot::PortDataAvailable(const std::string& data) {
  const auto cut = cutter_.Add(data);
  // A chunk's events are logged before its packets are reported, whatever their order in the
  // stream.
  for (const auto event : cut.events) LogCutterEvent(event);
  for (const auto& packet : cut.packets) ProcessRawMeterPacket(packet);
}

void cMeterRoot::PortError(const std::string& message, int code) { ports::EndOnPortError("Multimeter", message, code); }

void cMeterRoot::ProcessRawMeterPacket(const std::string& packet) {
  // With a threshold of 0.5 and 1.20 last sent, 1.60 sends no value and 1.80 does.
  for (const auto& report : reports_.Due(packet, Globals::gSignificantChange)) SendReport(report);
}

void cMeterRoot::Close() {
  // The quit action is set before the port is made, so the port may still be null here.
  if (Globals::gAbstractedPort) Globals::gAbstractedPort->PortClear();
}

void cMeterRoot::LogCutterEvent(meterline::MeterPacketCutter::Event event) {
  using Event = meterline::MeterPacketCutter::Event;
  switch (event) {
    case Event::LostBoundary:
      // Bytes lost on the line; the next packet that checks puts the cut
      // right again. One line per burst, in debug mode only.
      if (Globals::DebugMode) {
        QuillardSupport::LogToHost("Multimeter: bytes do not form a meter packet, looking for the next packet", 4);
      }
      break;
    case Event::FellBack:
      QuillardSupport::LogToHost(
          "Multimeter: the meter's packets carry no valid check byte; taking every 9 bytes as a packet", 2);
      break;
    case Event::CheckingAgain:
      QuillardSupport::LogToHost("Multimeter: the meter's packets check again; checking every packet", 2);
      break;
  }
}
