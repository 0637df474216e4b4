#include "drivers/lampbridge/host_row.h"

namespace lampbridge {
namespace {

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "lampbridge";
  p.greetingTag = "PhillipsHue:";
  // The driver logs its own connecting line once the link is up.
  p.connectingLine = std::nullopt;
  p.malformedLine = "Phillips Hue Bridge: Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  p.quitLineQ = "The Phillips Hue Bridge pnx has been asked to quit. (1)";
  p.quitLineP = "The Phillips Hue Bridge pnx has been asked to quit. (2)";
  p.onRawData = [](const std::string&) {};
  // Commands wait in the host link while a bridge request blocks: past this
  // many the host hears at once that one will not be carried out, rather
  // than minutes or hours later.
  p.mostWaitingPackets = kMostWaitingCommands;
  p.mostWaitingBytes = kMostWaitingCommandBytes;
  p.tooManyWaitingLine = "too many commands wait for the Hue Bridge; this one is not carried out";
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace lampbridge
