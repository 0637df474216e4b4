#include "drivers/meterline/rows.h"
#include "hostlink/quillard_support.h"
#include "runtime/text.h"

namespace meterline {
namespace {

// The length byte order follows bit 7 of the flags byte: big-endian when it
// is clear.
size_t KeyValueLength(std::string_view head) {
  const bool big_endian = (static_cast<unsigned char>(head[3]) & 0x80) == 0;
  if (!big_endian) return hostlink::LittleEndianKeyValueLength(head);
  return static_cast<size_t>(static_cast<unsigned char>(head[1]) << 8 | static_cast<unsigned char>(head[2]));
}

// The meter only talks: raw data from the host is shown and refused.
void RefuseRawData(const std::string& data) {
  QuillardSupport::LogHostLinkLine("raw data is (" + rt::Trim(data) + ")", 2);
  QuillardSupport::LogHostLinkLine("len raw data: " + std::to_string(data.size()), 2);
  QuillardSupport::LogHostLinkLine("the meter is one way, no data can be sent to it", 2);
}

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "meterline";
  p.greetingTag = "multimeter 0.0:";
  p.connectingLine = "Multimeter PNX connecting...";
  p.malformedLine = "Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.quitLineQ = "The Multimeter pnx has been asked to quit.";
  p.quitLineP = "The Multimeter pnx has been asked to quit.";
  p.keyValueLength = KeyValueLength;
  p.logsIncompleteKeyValue = false;
  p.debugToggleLevel = 3;
  p.onRawData = RefuseRawData;
  p.dialect.keyValueHeader = 'j';
  // The meter takes no commands, so nothing holds dispatch for long;
  // still, what may wait is bounded like every driver's.
  p.mostWaitingPackets = 1024;
  p.mostWaitingBytes = size_t{1} << 20;
  p.tooManyWaitingLine = "Multimeter: too many commands wait; this one is not carried out";
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace meterline
