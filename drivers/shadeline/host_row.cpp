#include "drivers/shadeline/rows.h"
#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"

namespace shadeline {
namespace {

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "shadeline";
  p.greetingTag = "SOMFY:";
  p.connectingLine = std::nullopt;
  p.malformedLine = "somfy: Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  p.quitLineQ = "The somfy pnx has been asked to quit. (1)";
  p.quitLineP = "The somfy pnx has been asked to quit. (2)";
  // Log texts are cut so that level and text make 250 bytes: one packet.
  p.logPieces = [](const std::string& text) { return std::vector<std::string>{text.substr(0, 249)}; };
  p.logsDebugToggle = false;
  p.onRawData = CommandSupportModule::SendToDevice;
  // In debug mode every packet from the host is announced first.
  p.onEveryCommand = [](const cQuillardCommand& command) {
    if (Globals::DebugMode) QuillardSupport::LogHostLinkLine("received command from Quillard: " + command.Command, 2);
  };
  // Host packets wait while a write to a stalled interface holds
  // dispatch: past these the host hears at once that one is not carried out.
  p.mostWaitingPackets = 1024;
  p.mostWaitingBytes = size_t{1} << 20;
  p.tooManyWaitingLine = "somfy: too many commands wait; this one is not carried out";
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace shadeline
