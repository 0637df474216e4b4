#include "drivers/rangefinder/rows.h"

namespace rangefinder {
namespace {

hostlink::HostLinkProfile Make() {
  hostlink::HostLinkProfile p;
  p.program = "rangefinder";
  p.greetingTag = "MaxSonar:";
  p.connectingLine = "MaxSonar PNX connecting...";
  p.malformedLine = "MaxSonar: Received malformed packet from host";
  p.unreadableKeyValueLine = "unable to parse multipacket";
  p.quitLineQ = "The MaxSonar pnx has been asked to quit. (command quit)";
  p.quitLineP = "The MaxSonar pnx has been asked to quit. (command ping)";
  // Reads common packets only: a key/value packet is a malformed common one.
  p.keyValueLength = nullptr;
  p.logsIncompleteKeyValue = false;
  // A broken host link ends the driver without a word on standard output.
  p.printsPipeError = false;
  p.debugOnLine = "MaxSonar debug mode now ON";
  p.debugOffLine = "MaxSonar debug mode now OFF";
  // The sensor only talks: raw data from the host has nowhere to go.
  p.onRawData = [](const std::string&) {};
  // A "Z" packet carries the ordinary level and parameters.
  p.dialect.writesMeasurementTail = false;
  // The sensor takes no commands, so nothing holds dispatch for long;
  // still, what may wait is bounded like every driver's (common packets
  // only, so 512 of the longest fill the bytes).
  p.mostWaitingPackets = 512;
  p.mostWaitingBytes = size_t{128} << 10;
  p.tooManyWaitingLine = "MaxSonar: too many commands wait; this one is not carried out";
  return p;
}

}  // namespace

const hostlink::HostLinkProfile& HostRow() {
  static const hostlink::HostLinkProfile row = Make();
  return row;
}

}  // namespace rangefinder
