#include "drivers/tagreader/rows.h"
#include "hostlink/quillard_support.h"

namespace tagreader {
namespace {

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "tagreader";
  p.greetingTag = "RFID:";
  p.connectingLine = "RFID PNX connecting...";
  p.malformedLine = "RFID: Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.quitLineQ = "The RFID pnx has been asked to quit. (1)";
  p.quitLineP = "The RFID pnx has been asked to quit. (2)";
  // Every key/value packet is announced before it is read.
  p.onKeyValueHead = [] { QuillardSupport::LogHostLinkLine("we think we're in a multipacket", 1); };
  p.logsIncompleteKeyValue = false;
  // The reader is read-only: raw data from the host has nowhere to go.
  p.onRawData = [](const std::string&) {};
  // The reader takes no commands, so nothing holds dispatch for long;
  // still, what may wait is bounded like every driver's.
  p.mostWaitingPackets = 1024;
  p.mostWaitingBytes = size_t{1} << 20;
  p.tooManyWaitingLine = "RFID: too many commands wait; this one is not carried out";
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace tagreader
