/*
 * Lays out packets for the host as plain bytes, the second of which is the length of the whole
 * packet, header included.
 */
#include "cdrivers/common/rf/rf_reports.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::size_t kRawReportHeader = 9;

}  // namespace

CodeReport BuildCodeReport(const CodeReportFields& fields) {
  return CodeReport{'X',           static_cast<std::uint8_t>(kCodeReportSize),
                    'a',           '0',
                    fields.interfaceLetter, 'w',
                    0x88,          '0',
                    fields.command, fields.house,
                    fields.unit,   fields.level,
                    fields.param1, fields.param2,
                    'S',           '\r'};
}

std::vector<std::uint8_t> BuildRawReport(std::uint8_t lead, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> report(kRawReportHeader + bytes.size());
  // The length has to fit one byte, so at most 246 payload bytes can be described; two payload
  // bytes give 11, an empty payload gives 9.
  const std::uint8_t header[kRawReportHeader] = {
      'O', static_cast<std::uint8_t>(report.size()), 'a', '0', 'R', 'A', 0x88, '0', lead};
  std::copy(std::begin(header), std::end(header), report.begin());
  std::copy(bytes.begin(), bytes.end(), report.begin() + kRawReportHeader);
  return report;
}
