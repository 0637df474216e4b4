// Door-lock PIN code slots as the controller writes them in a device's
// "pincodes" text: records separated by TAB; record 0 is a header that must
// give format version 3 ("...=3>..."); every further record is a list of
// comma-separated fields. Two layouts are met:
//   - slot, active, date added, date used, code, name
//     ("1,1,2013-08-12 23:30:56,,4711,Drew;"), as controllers write them;
//   - an older reading with the code in field 4 and the slot in field 6.
// A record whose field 6 is a number is read the older way; any other record
// takes its slot from field 1 and its code from field 5.
//
// Codes never leave the driver: they are kept only to notice a change, and
// fields 4 and 5 (where either layout keeps a code) are blanked wherever a
// device's JSON is shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vera {

struct PinSlot {
  std::string slot;  // the slot number, as written (digits only)
  std::string code;
};

// The usable slot records of a "pincodes" text, in order: at least six
// fields, field 1 filled, and a slot number of digits only; nothing when the
// header is not format version 3.
std::optional<std::vector<PinSlot>> ParsePinCodes(const std::string& text);

// A copy of a device's JSON fit for the host and the log: fields 4 and 5 of
// every "pincodes" record are blank, and a "pincodes" value whose format is
// not known is blank as a whole.
nlohmann::json WithPinCodesBlanked(const nlohmann::json& device);

}  // namespace vera
