#include "cdrivers/x10line/vosket_receiver.h"

#include "cdrivers/common/x10/x10_report.h"
#include "cdrivers/x10line/vosket_codes.h"

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kCarriageReturn = '\r';
// Characters a short message may hold after its letter, and a long one.
constexpr std::size_t kShortMessageMax = 3;
constexpr std::size_t kExtendedMessageMax = 17;

// House characters are 0x40 to 0x4F; unit and function characters 0x40 to
// 0x5F.
bool IsHouseCharacter(std::uint8_t c) { return c >= 0x40 && c <= 0x4F; }
bool IsCodeCharacter(std::uint8_t c) { return c >= 0x40 && c <= 0x5F; }

bool IsUnitFunction(std::uint8_t function) {
  return function == 'E' || function == 'G' || function == 'I' || function == 'K';
}
bool IsPresetDim(std::uint8_t function) { return function == 'W' || function == 'U'; }

VosketEvent Log(const char* text, int level) { return {VosketEvent::Kind::kLog, text, level}; }

// What every report of this interface shares: a powerline unit report
// with parameters "P" and "p" and the trailer "S" and a carriage return.
X10ReportFields VosketReportFields(char functionDigit, char houseDigit) {
  X10ReportFields fields;
  fields.interfaceType = 'L';
  fields.unitClass = 'x';
  fields.flags = kReportFlagAlways;
  fields.function = static_cast<std::uint8_t>(functionDigit);
  fields.house = static_cast<std::uint8_t>(houseDigit);
  fields.param1 = 'P';
  fields.param2 = 'p';
  fields.trailer1 = 'S';
  fields.trailer2 = '\r';
  return fields;
}

std::string ReportText(const X10ReportFields& fields) {
  const auto bytes = BuildX10Report(fields);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::vector<VosketEvent> cVosketReceiver::VosketInputService(const std::uint8_t* bytes, std::size_t count) {
  std::vector<VosketEvent> events;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (state_ == State::kIdle) {
      if (byte == kShortLetter) {
        StartMessage(State::kShort, byte);
      } else if (byte == kExtendedLetter) {
        StartMessage(State::kExtended, byte);
      } else if (byte == kAck) {
        // The carriage return that ends it is ignored here like any byte
        // outside a message; a report right behind it is read as usual.
        events.push_back({VosketEvent::Kind::kDebug, "Got Un-expected ACK", 4});
      }
      continue;
    }
    if (byte == kCarriageReturn) {
      parseVosketMsg(events);
      state_ = State::kIdle;
      continue;
    }
    const std::size_t allowed = state_ == State::kShort ? kShortMessageMax : kExtendedMessageMax;
    if (inputPosition_ >= allowed) {
      state_ = State::kIdle;  // too long for its kind: abandoned
      continue;
    }
    message_[1 + inputPosition_++] = byte;
  }
  return events;
}

void cVosketReceiver::StartMessage(State state, std::uint8_t letter) {
  state_ = state;
  inputPosition_ = 0;
  message_.fill(0);
  message_[0] = letter;
}

void cVosketReceiver::parseVosketMsg(std::vector<VosketEvent>& events) {
  if (message_[0] == 'e') {
    events.push_back(Log("Received Extended Code, not processed.", 2));
    return;
  }
  if (inputPosition_ < 2) {
    events.push_back(Log("X10 message too short, ignored.", 4));
    return;
  }
  const std::uint8_t house = message_[1];
  const std::uint8_t code = message_[2];
  if (!IsHouseCharacter(house) || !IsCodeCharacter(code)) {
    events.push_back(Log("X10 message with unknown codes, ignored.", 4));
    return;
  }
  if (IsVosketFunction(code)) {
    ReportFunction(house, code, events);
  } else {
    ListUnit(house, code, events);
  }
}

void cVosketReceiver::ListUnit(std::uint8_t house, std::uint8_t unit, std::vector<VosketEvent>& events) {
  if (funcSeen_ || addrCount_ == 0 || house != lastHouse_) {
    // A new group: the first address after a function, or of another house.
    lastHouse_ = house;
    addrList_[0] = unit;
    addrCount_ = 1;
    funcSeen_ = false;
    return;
  }
  if (addrList_[addrCount_ - 1] == unit) return;  // the address repeated
  if (addrCount_ == addrList_.size()) {
    events.push_back(Log("Too many X10 addresses before a function, address dropped.", 4));
    return;
  }
  addrList_[addrCount_++] = unit;
}

void cVosketReceiver::ReportFunction(std::uint8_t house, std::uint8_t function,
                                     std::vector<VosketEvent>& events) {
  funcSeen_ = true;
  const char functionDigit = PL2CIF[VosketFunctionIndex(function)];
  const char houseDigit = PChu[house & 0x0F];
  if (IsUnitFunction(function)) {
    // The list stays: X10 lets a further function follow for the same units.
    if (house != lastHouse_) return;
    X10ReportFields fields = VosketReportFields(functionDigit, houseDigit);
    fields.flags = addrCount_ > 1 ? kReportFlagAlways | kReportFlagShared : kReportFlagAlways;
    fields.level = 1;
    for (std::size_t i = 0; i < addrCount_; ++i) {
      fields.transaction = gTransId_++;
      fields.unit = static_cast<std::uint8_t>(PChu[(addrList_[i] & 0x1F) >> 1]);
      events.push_back({VosketEvent::Kind::kReport, ReportText(fields), 0});
    }
    return;
  }
  addrCount_ = 0;
  if (IsPresetDim(function)) {
    events.push_back(Log("Received Preset Dim, no value included.", 2));
    return;
  }
  // A function for the whole house (all units off, all lights on ...).
  // Its report carries the class "X", unit "1" and level "L".
  X10ReportFields fields = VosketReportFields(functionDigit, houseDigit);
  fields.unitClass = 'X';
  fields.unit = '1';
  fields.level = 'L';
  events.push_back({VosketEvent::Kind::kReport, ReportText(fields), 0});
}
