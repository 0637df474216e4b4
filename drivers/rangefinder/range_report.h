// The packet that tells the host the filtered range: a common analog packet
// ("M" header, command "A", transaction id 1) of the fixed unit A1 whose
// four analog bytes are the range as upper-case hexadecimal digits, most
// significant first. A range of 123 goes out as "007B".
#pragma once

#include <string>

#include "hostlink/quillard_command.h"

namespace rangefinder {

// `value` as four upper-case hexadecimal digits, padded with "0". Values
// outside 0 to 0xFFFF are held to that range (a range frame carries at most
// 999).
std::string FourHexDigits(int value);

// The report of `range` for the host.
cQuillardCommand RangeReport(int range);

}  // namespace rangefinder
