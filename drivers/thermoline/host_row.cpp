#include "drivers/thermoline/rows.h"
#include "hostlink/command_support.h"

namespace thermoline {
namespace {

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "thermoline";
  p.greetingTag = "qtherm:";
  p.connectingLine = "QTherm PNX connecting...";
  p.malformedLine = "QTherm: Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.logsIncompleteKeyValue = true;
  p.quitLineQ = "The qTherm pnx has been asked to quit. (1)";
  p.quitLineP = "The qTherm pnx has been asked to quit. (2)";
  // The device hears about the debug switch before the host's line.
  p.deviceDebugLine = hostlink::DeviceDebugLine::BeforeLog;
  p.onRawData = [](const std::string& data) {
    CommandSupportModule::SendToDevice(data);
    CommandSupportModule::LogRawDataLine(data);
  };
  // Host packets wait while a write to a stalled thermostat holds
  // dispatch: past these the host hears at once that one is not carried out.
  p.mostWaitingPackets = 1024;
  p.mostWaitingBytes = size_t{1} << 20;
  p.tooManyWaitingLine = "QTherm: too many commands wait; this one is not carried out";
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace thermoline
