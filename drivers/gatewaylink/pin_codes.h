// Door-lock PIN code slots as the controller writes them in a device's
// "pincodes" text: records separated by TAB; record 0 is a header that must
// give format version 3 ("...=3>..."); every further record is a list of
// comma-separated fields, field 6 the slot number and field 4 the code.
//
// Codes never leave the driver: they are kept only to notice a change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vera {

struct PinSlot {
  std::string slot;  // field 6, as written
  std::string code;  // field 4
};

// The usable slot records of a "pincodes" text (fields 1 and 6 filled), in
// order; nothing when the header is not format version 3.
std::optional<std::vector<PinSlot>> ParsePinCodes(const std::string& text);

// A copy of a device's JSON fit for the host and the log: the code field of
// every "pincodes" record is blank, and a "pincodes" value whose format is
// not known is blank as a whole.
nlohmann::json WithPinCodesBlanked(const nlohmann::json& device);

}  // namespace vera
