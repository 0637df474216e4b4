#include "drivers/gatewaylink/pin_codes.h"

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_output.h"
#include "drivers/gatewaylink/vera_device.h"
#include "drivers/gatewaylink/vera_json.h"
#include "runtime/text.h"

namespace vera {
namespace {

constexpr const char* kPinCodesKey = "pincodes";
constexpr size_t kCodeField = 4;
constexpr size_t kSlotField = 6;

// Field `number` (from 1) of the pieces; empty when there is no such piece.
std::string Field(const std::vector<std::string>& pieces, size_t number) {
  return number >= 1 && number <= pieces.size() ? pieces[number - 1] : std::string();
}

bool HeaderAccepted(const std::string& header) {
  const std::string beforeBracket = Field(rt::Split(header, ">"), 1);
  return Field(rt::Split(beforeBracket, "="), 2) == "3";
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
    if (Field(fields, 1).empty() || Field(fields, kSlotField).empty()) continue;
    slots.push_back({Field(fields, kSlotField), Field(fields, kCodeField)});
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
    if (fields.size() < kCodeField) continue;
    fields[kCodeField - 1].clear();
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
