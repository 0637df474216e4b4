#include "drivers/shadeline/rows.h"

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
  p.longLogCutTo = 250;
  p.logsDebugToggle = false;
  p.rawData = hostlink::RawDataHandling::PortOnly;
  p.logsEveryCommandInDebug = true;
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace shadeline
