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
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace tagreader
