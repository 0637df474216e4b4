#include "drivers/boardline/rows.h"
#include "hostlink/command_support.h"

namespace boardline {
namespace {

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "boardline";
  p.greetingTag = "arduino:";
  p.connectingLine = "arduino PNX connecting...";
  p.malformedLine = "arduino: Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  p.quitLineQ = "The arduino pnx has been asked to quit. (1)";
  p.quitLineP = "The arduino pnx has been asked to quit. (2)";
  // The host's line comes first, then the board hears about the switch.
  p.deviceDebugLine = hostlink::DeviceDebugLine::AfterLog;
  p.onRawData = [](const std::string& data) {
    CommandSupportModule::LogRawDataLine(data);
    CommandSupportModule::SendToDevice(data);
  };
  // Host packets wait while a write to a stalled board holds dispatch:
  // past these the host hears at once that one is not carried out.
  p.mostWaitingPackets = 1024;
  p.mostWaitingBytes = size_t{1} << 20;
  p.tooManyWaitingLine = "arduino: too many commands wait; this one is not carried out";
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace boardline
