// The packet dialect of the running program.
//
// Most drivers write and read host packets in the standard form. A program
// may speak a slightly different dialect, and since each driver is its own
// process the dialect is one process-wide setting, chosen once at start-up
// before the host link is opened (by the program's host-link row):
//   - the header byte of the key/value packets it writes ("J" or "j"; the
//     value lengths follow the flags byte whatever the header, since
//     big-endian lengths under the flags byte 128 would be misread by the
//     host);
//   - whether a "Z" packet carries a measured-value tail or level and
//     parameters like any other command.
#pragma once

struct PacketDialect {
  // First byte of a key/value packet written by this program.
  char keyValueHeader = 'J';
  // False: a "Z" command gets the ordinary level/parameter tail instead of the
  // eight bytes of DoubleMeasurement.
  bool writesMeasurementTail = true;
};

namespace packet_dialect_detail {
inline PacketDialect& Storage() {
  static PacketDialect dialect;
  return dialect;
}
}  // namespace packet_dialect_detail

// Replaces the program's dialect; call it before the first packet is built.
inline void SetPacketDialect(const PacketDialect& dialect) { packet_dialect_detail::Storage() = dialect; }

// The program's dialect; the standard form unless SetPacketDialect changed it.
inline const PacketDialect& CurrentPacketDialect() { return packet_dialect_detail::Storage(); }
