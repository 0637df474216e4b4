#include "drivers/meterline/rows.h"

namespace meterline {
namespace {

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "meterline";
  p.greetingTag = "multimeter 0.0:";
  p.connectingLine = "Multimeter PNX connecting...";
  p.malformedLine = "Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.quitLineQ = "The Multimeter pnx has been asked to quit.";
  p.quitLineP = "The Multimeter pnx has been asked to quit.";
  // Key/value length byte order follows bit 7 of the flags byte.
  p.keyValueFraming = hostlink::KeyValueFraming::ByteOrderFromFlags;
  p.logsIncompleteKeyValue = false;
  // The meter's own debug lines read the flag here, not in Globals.
  p.debugFlagInCommandSupport = true;
  p.debugToggleLevel = 3;
  p.rawData = hostlink::RawDataHandling::RefuseOneWayMeter;
  p.dialect.keyValueHeader = 'j';
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace meterline
