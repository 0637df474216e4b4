#include "drivers/detectorlink/rows.h"
#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace detectorlink {
namespace {

constexpr size_t kLogPieceChars = 200;

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "detectorlink";
  // The host knows this driver by the board driver's tag.
  p.greetingTag = "arduino:";
  p.connectingLine = "rosim PNX connecting...";
  p.malformedLine = "rosim: Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  p.quitLineQ = "The rosim pnx has been asked to quit. (1)";
  p.quitLineP = "The rosim pnx has been asked to quit. (2)";
  // The host's line first, then the access point hears of the switch.
  p.deviceDebugLine = hostlink::DeviceDebugLine::AfterLog;
  // The debug line goes through the driver's writelog, like its hex dumps
  // of frames.
  p.onRawData = [](const std::string& data) {
    if (Globals::DebugMode) LogInPiecesThenPoll(CommandSupportModule::RawDataLine(data), 2);
    CommandSupportModule::SendToDevice(data);
  };
  // Host packets wait while a write to a stalled access point holds
  // dispatch: past these the host hears at once that one is not carried out.
  p.mostWaitingPackets = 1024;
  p.mostWaitingBytes = size_t{1} << 20;
  p.tooManyWaitingLine = "rosim: too many commands wait; this one is not carried out";
  return p;
}

}  // namespace

void LogInPiecesThenPoll(const std::string& text, int level) {
  for (const auto& piece : rt::ChunkCharacters(text, kLogPieceChars)) QuillardSupport::LogToHost(piece, level);
  QuillardSupport::PollHost(3);
}

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace detectorlink
