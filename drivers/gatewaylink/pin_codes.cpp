#include "drivers/gatewaylink/pin_codes.h"

#include <algorithm>

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_output.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_json.h"
#include "runtime/text.h"

namespace vera {
namespace {

constexpr const char* kPinCodesKey = "pincodes";
constexpr size_t kFieldsOfARecord = 6;
// The older reading: the code in field 4, the slot in field 6.
constexpr size_t kOlderCodeField = 4;
constexpr size_t kOlderSlotField = 6;
// The controllers' layout: the slot in field 1, the code in field 5 (field 4
// is the date the code was last used, field 6 the user's name).
constexpr size_t kSlotField = 1;
constexpr size_t kCodeField = 5;
// Fields blanked wherever a device's JSON is shown: every place either
// layout may keep a code.
constexpr size_t kBlankedFields[] = {4, 5};

// Field `number` (from 1) of the pieces; empty when there is no such piece.
std::string Field(const std::vector<std::string>& pieces, size_t number) {
  return number >= 1 && number <= pieces.size() ? pieces[number - 1] : std::string();
}

bool HeaderAccepted(const std::string& header) {
  const std::string beforeBracket = Field(rt::Split(header, ">"), 1);
  return Field(rt::Split(beforeBracket, "="), 2) == "3";
}

bool IsSlotNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Join(const std::vector<std::string>& pieces, const std::string& separator) {
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

}  // namespace

std::optional<std::vector<PinSlot>> ParsePinCodes(const std::string& text) {
  const auto records = rt::Split(text, "\t");
  if (!HeaderAccepted(records.front())) return std::nullopt;
  std::vector<PinSlot> slots;
  for (size_t i = 1; i < records.size(); ++i) {
    const auto fields = rt::Split(records[i], ",");
    if (fields.size() < kFieldsOfARecord || Field(fields, 1).empty()) continue;
    if (IsSlotNumber(Field(fields, kOlderSlotField))) {
      slots.push_back({Field(fields, kOlderSlotField), Field(fields, kOlderCodeField)});
    } else if (IsSlotNumber(Field(fields, kSlotField))) {
      // Field 6 holds a name here: it must never become part of an address.
      slots.push_back({Field(fields, kSlotField), Field(fields, kCodeField)});
    }
  }
  return slots;
}

nlohmann::json WithPinCodesBlanked(const nlohmann::json& device) {
  if (!Has(device, kPinCodesKey)) return device;
  nlohmann::json copy = device;
  nlohmann::json& value = copy[kPinCodesKey];
  if (!value.is_string() || !HeaderAccepted(Field(rt::Split(value.get<std::string>(), "\t"), 1))) {
    value = "";
    return copy;
  }
  auto records = rt::Split(value.get<std::string>(), "\t");
  for (size_t i = 1; i < records.size(); ++i) {
    auto fields = rt::Split(records[i], ",");
    for (const size_t field : kBlankedFields) {
      if (field <= fields.size()) fields[field - 1].clear();
    }
    records[i] = Join(fields, ",");
  }
  value = Join(records, "\t");
  return copy;
}

}  // namespace vera

void cVeraDevice::ManagePinCodes(const nlohmann::json& json) {
  if (!vera::Has(json, "pincodes")) return;
  const auto slots = vera::ParsePinCodes(vera::Text(vera::Member(json, "pincodes")));
  if (!slots) {
    Globals::writelog("incompatible pin code format", 4);
    return;
  }
  for (const auto& [slot, code] : *slots) {
    const std::string address = Address() + "P" + slot;
    const auto known = PinNumberIndex.find(slot);
    if (known == PinNumberIndex.end()) {
      PinNumberIndex[slot] = code;
      Globals::writelog("found door lock pin at address " + address, 2);
    } else if (!rt::EqualsNoCase(known->second, code)) {
      known->second = code;
      vera::SendKeys({{"mcmd", "ON"}, {"addr", address}});
    }
  }
}
