/*
 * Each routine has a frame built for one request and hands it to the link's GenSend, holding no
 * state between calls. The requests that expect a report draw a fresh id from GetRID while the
 * frame is being built. GenSend's result goes back to the caller, except in BasicGetStatus, which
 * returns 0 whatever the send gave.
 */
#include "cdrivers/meshline/zw_routines.h"

#include "cdrivers/common/logging.h"

namespace zw {
namespace {

// The dump comes before the send, so the log shows the bytes even when GenSend fails.
int DumpAndSend(cZWLink& link, const ZWFrame& frame) {
  HexDump(frame.Bytes());
  return link.GenSend(frame);
}

}  // namespace

int NetworkDiscovery(cZWLink& link) { return link.GenSend(NetworkDiscoveryFrame()); }

int ClearController(cZWLink& link) { return link.GenSend(ClearControllerFrame()); }

int AddNodeToNetwork(cZWLink& link, bool highPower) { return link.GenSend(AddNodeFrame(highPower)); }

int DeleteNodeFromNetwork(cZWLink& link) { return link.GenSend(RemoveNodeFrame()); }

int BasicGetStatus(cZWLink& link, std::uint8_t node) {
  LogDebug("Requesting node status.");
  link.GenSend(BasicGetFrame(node, link.GetRID()));
  return 0;
}

int GetManufacturerReport(cZWLink& link, std::uint8_t node) {
  return link.GenSend(ManufacturerGetFrame(node, link.GetRID()));
}

int SetWakeUpPeriod(cZWLink& link, std::uint8_t node, std::uint32_t seconds, std::uint8_t controllerNode) {
  return DumpAndSend(link, WakeUpIntervalFrame(node, seconds, controllerNode));
}

int ZWConfigurationSet(cZWLink& link, std::uint8_t node, std::uint8_t parameter, std::int32_t value) {
  return DumpAndSend(link, ConfigurationSetFrame(node, parameter, value));
}

int SetAssociation(cZWLink& link, std::uint8_t node, std::uint8_t group, std::uint8_t target) {
  return DumpAndSend(link, AssociationSetFrame(node, group, target));
}

int GetAssociation(cZWLink& link, std::uint8_t node, std::uint8_t group) {
  return DumpAndSend(link, AssociationGetFrame(node, group, link.GetRID()));
}

// Only mode 1 is logged as entering; any other value is logged as the end, yet reaches
// ReplicateFrame unchanged.
int ReplicateController(cZWLink& link, int mode) {
  LogDebug(mode == 1 ? "Enter Replicate Controller Mode." : "End Replicate Controller Mode.");
  return DumpAndSend(link, ReplicateFrame(mode));
}

}  // namespace zw
