#include "drivers/detectorlink/rows.h"

namespace detectorlink {
namespace {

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
  p.rawData = hostlink::RawDataHandling::DebugLineThenPort;
  // Long texts (hex dumps of frames and raw data) leave in pieces of 200
  // characters, each followed by polls so that they reach the host at once.
  p.rawDataLineThroughWritelog = true;
  p.writelogPieceChars = 200;
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace detectorlink
