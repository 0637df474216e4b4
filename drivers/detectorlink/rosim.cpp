#include "drivers/detectorlink/rosim.h"

#include "drivers/detectorlink/globals.h"
#include "hostlink/quillard_support.h"

namespace {

using detectorlink::FrameCutter;

constexpr int kLevel = 4;
// Hex dumps of bytes that are not frames show this many bytes at most.
constexpr size_t kShownBytes = 32;

std::string Shown(const std::string& bytes) {
  if (bytes.size() <= kShownBytes) return Globals::Hexify(bytes);
  return Globals::Hexify(bytes.substr(0, kShownBytes)) + " ...";
}

}  // namespace

void cRosim::PortDataAvailable(const std::string& data) {
  cutter_.Add(data);
  // Each piece is taken out before it is handled: a log line polls the host
  // socket, and nothing handled there may find the piece again.
  while (auto piece = cutter_.Next()) HandlePiece(*piece);
}

void cRosim::HandlePiece(const FrameCutter::Piece& piece) {
  const std::string count = std::to_string(piece.bytes.size());
  switch (piece.kind) {
    case FrameCutter::Piece::Kind::Frame:
      ProcessRosimCommand(piece.bytes);
      break;
    case FrameCutter::Piece::Kind::Skipped:
      // Noise between frames is expected now and then; it is shown only
      // when the host asks for detail.
      if (Globals::DebugMode) {
        Globals::writelog("Rosim: skipped " + count + " bytes before a frame (" + Shown(piece.bytes) + ")", kLevel);
      }
      break;
    case FrameCutter::Piece::Kind::NoEndByte:
      // A byte lost on the radio link: only this frame is lost, and the
      // host hears of it.
      Globals::writelog("Rosim: dropped a damaged frame, its end byte is not where its length says (" +
                            Shown(piece.bytes) + ")",
                        kLevel);
      break;
    case FrameCutter::Piece::Kind::Overflow:
      Globals::writelog("Rosim: dropped " + count + " bytes that hold no frame start", kLevel);
      break;
  }
}

void cRosim::ProcessRosimCommand(const std::string& frame) {
  if (Globals::DebugMode) Globals::writelog("processing command (" + Globals::Hexify(frame) + ")", kLevel);
  const auto outcome = decoder_.Decode(frame);
  for (const auto& line : outcome.lines) {
    if (!line.debugOnly || Globals::DebugMode) Globals::writelog(line.text, kLevel);
  }
  if (outcome.report) SendReport(*outcome.report);
}

void cRosim::SendReport(const detectorlink::UnitReport& report) {
  cQuillardCommand packet;
  packet.SetMulti("addr", report.addr);
  packet.SetMulti("mcmd", report.present ? "ON" : "OFF");
  if (report.firstReport) packet.SetMulti("UpDt", "true");
  if (report.lowBattery) packet.SetMulti("Batt", "0");
  if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->SendCommand(packet);
}

void cRosim::PortError(const std::string& message, int code) {
  Globals::writelog("system error from rosim port: " + message + " " + std::to_string(code), kLevel);
  Globals::DoQuit = true;
}

bool cRosim::HandleQuillardCommand(cQuillardCommand& /*cmd*/) { return false; }
