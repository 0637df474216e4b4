/*
 * Turns the type text of the command line into a reader kind, and the kind into the line speed and
 * slice length that the port set-up applies.
 */
#include "drivers/tagreader/reader_type.h"

#include "runtime/text.h"

namespace tagreader {
namespace {

// Indices into the serial layer's rate list.
constexpr int kRateIndex2400 = 4;
// The same index as the port row's own rate; Orvo names it outright and so does not depend on that
// row.
constexpr int kRateIndex9600 = 8;

}  // namespace

ReaderKind KindOf(const std::string& type) {
  if (rt::EqualsNoCase(type, "TypeParallax")) return ReaderKind::Parallax;
  if (rt::EqualsNoCase(type, "TypeOrvo")) return ReaderKind::Orvo;
  return ReaderKind::Unrecognised;
}

SerialPace SerialPaceOf(ReaderKind kind) {
  switch (kind) {
    case ReaderKind::Parallax:
      return {kRateIndex2400, 100};
    case ReaderKind::Orvo:
      return {kRateIndex9600, 250};
    case ReaderKind::Unrecognised:
      break;
  }
  // The empty rate index tells the port set-up to leave the port row's rate as it is.
  return {std::nullopt, kDefaultSliceMs};
}

}  // namespace tagreader
