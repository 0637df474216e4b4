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
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace boardline
