/*
 * Lays the fields out as a fixed 16-byte report, where the order of the initialisers is the byte
 * order the host receives.
 */
#include "cdrivers/common/x10/x10_report.h"

std::array<std::uint8_t, 16> BuildX10Report(const X10ReportFields& f) {
  return {static_cast<std::uint8_t>(f.header), 16, 'a', f.transaction,
          static_cast<std::uint8_t>(f.interfaceType), static_cast<std::uint8_t>(f.unitClass),
          f.flags, '0', f.function, f.house, f.unit, f.level, f.param1, f.param2,
          static_cast<std::uint8_t>(f.trailer1), static_cast<std::uint8_t>(f.trailer2)};
}
