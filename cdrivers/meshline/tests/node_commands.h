// Host commands for one Z-Wave node, from the host's named fields: the node
// stands in the unit byte, the house byte is not read.
#pragma once

#include <cstdint>

#include "cdrivers/common/host_packet.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace zwtest {

// `command` (e.g. '2' ON, 'A' dim to `level`) for `node`; the transaction
// id is not the default one, so an answer that loses it shows.
inline HostPacket NodeCommand(char command, std::uint8_t node, std::uint8_t level = 0) {
  testsupport::CHostFields fields =
      WithInterface(UnitFields(command, '0', static_cast<char>(node), 0, level), 'Z', 'x');
  fields.transaction = '5';
  return UnitPacket(fields);
}

}  // namespace zwtest
