// Host packets for one unit, from named fields, for the C drivers' tests:
// the fields are the host's (tests/support/c_host_packets.h), so an
// in-process test builds its packet the way an end-to-end test sends it.
#pragma once

#include <cstdint>
#include <string>

#include "cdrivers/common/host_packet.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "tests/support/c_host_packets.h"

// The fields of a command (or report) for one unit: the function
// character, the house and unit characters, and the flags and level bytes.
inline testsupport::CHostFields UnitFields(char command, char house, char unit, std::uint8_t flags = 0,
                                           std::uint8_t level = 0) {
  testsupport::CHostFields fields;
  fields.command = static_cast<std::uint8_t>(command);
  fields.house = static_cast<std::uint8_t>(house);
  fields.unit = static_cast<std::uint8_t>(unit);
  fields.flags = flags;
  fields.level = level;
  return fields;
}

// The 16-byte host packet of `fields`, as the driver reads it.
inline HostPacket UnitPacket(const testsupport::CHostFields& fields, char header = 'X') {
  return PacketOf(testsupport::EncodeCHostPacket(fields, header));
}

// `fields` with the two parameter bytes (an extended code's data and
// command) set.
inline testsupport::CHostFields WithParams(testsupport::CHostFields fields, std::uint8_t param1, std::uint8_t param2) {
  fields.param1 = param1;
  fields.param2 = param2;
  return fields;
}

// `fields` with the interface type and unit class bytes set (e.g. 'M' and
// 'w' for a radio unit).
inline testsupport::CHostFields WithInterface(testsupport::CHostFields fields, char interfaceType, char unitClass) {
  fields.interfaceType = interfaceType;
  fields.unitClass = unitClass;
  return fields;
}
