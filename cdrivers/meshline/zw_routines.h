// The controller requests the driver sends through GenSend, each with the
// lines it logs. Node numbers are checked by the callers. Requests that a
// node answers with a report take a fresh callback id; the others ask for
// no callback.
#pragma once

#include <cstdint>

#include "cdrivers/meshline/zw_link.h"

namespace zw {

int NetworkDiscovery(cZWLink& link);
int ClearController(cZWLink& link);
int AddNodeToNetwork(cZWLink& link, bool highPower);
int DeleteNodeFromNetwork(cZWLink& link);
int BasicGetStatus(cZWLink& link, std::uint8_t node);
int GetManufacturerReport(cZWLink& link, std::uint8_t node);
int SetWakeUpPeriod(cZWLink& link, std::uint8_t node, std::uint32_t seconds, std::uint8_t controllerNode);
int ZWConfigurationSet(cZWLink& link, std::uint8_t node, std::uint8_t parameter, std::int32_t value);
int SetAssociation(cZWLink& link, std::uint8_t node, std::uint8_t group, std::uint8_t target);
int GetAssociation(cZWLink& link, std::uint8_t node, std::uint8_t group);
int ReplicateController(cZWLink& link, int mode);

}  // namespace zw
