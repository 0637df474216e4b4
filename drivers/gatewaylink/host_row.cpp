#include "drivers/gatewaylink/host_row.h"

#include "hostlink/quillard_support.h"

namespace gatewaylink {
namespace {

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "gatewaylink";
  p.greetingTag = "Vera:";
  p.connectingLine = "Vera PNX connecting...";
  p.malformedLine = "vera: Received malformed packet from host";
  p.unreadableKeyValueLine = "vera: unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  // What follows a bad packet cannot be trusted to start a packet.
  p.emptiesBufferAfterBadPacket = true;
  // The host link's own lines go out as key/value log lines, like the
  // driver's.
  p.logLine = QuillardSupport::SendKeyValueLogLine;
  p.quitLineQ = "The Vera pnx has been asked to quit. (1)";
  p.quitLineP = "The Vera pnx has been asked to quit. (2)";
  p.refusalLine = hostlink::RefusalLine::WithCommandName;
  // Host packets wait in the host link while a rename holds the driver
  // still: past these the host hears at once that one is not carried out.
  p.mostWaitingPackets = 4096;
  p.mostWaitingBytes = size_t{4} << 20;
  p.tooManyWaitingLine = "vera: too many commands wait; this one is not carried out";
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace gatewaylink
