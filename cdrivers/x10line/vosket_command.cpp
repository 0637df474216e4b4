#include "cdrivers/x10line/vosket_command.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "cdrivers/x10line/vosket_codes.h"

namespace {

constexpr std::uint8_t kCommandLetter = 'c';
// Longest dim or bright the host can ask for: five bits of byte 11.
constexpr std::uint8_t kStepMask = 0x1F;

VosketSendPlan Refuse(int result, const char* text) {
  VosketSendPlan plan;
  plan.refusal = result;
  plan.refusalText = text;
  return plan;
}

// Functions that name one unit; the others (all units off, all lights on
// ...) address the whole house.
bool FunctionNamesUnit(std::uint8_t function) {
  return std::string_view("2345ABF").find(static_cast<char>(function)) != std::string_view::npos;
}

bool IsDimOrBright(std::uint8_t function) { return function == '4' || function == '5'; }

VosketCommand Command(char house, char unit, char function, int steps) {
  VosketCommand command;
  command.bytes = {kCommandLetter, static_cast<std::uint8_t>(house), static_cast<std::uint8_t>(unit),
                   static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(kVosketNoSteps + steps)};
  return command;
}

}  // namespace

VosketSendPlan PlanVosketSend(const HostPacket& packet) {
  const std::uint8_t houseDigit = packet[kHostHouse];
  const std::uint8_t unitDigit = packet[kHostUnit];
  const std::uint8_t function = packet.Command();
  if (houseDigit == 0 && unitDigit == 0) return Refuse(kVosketBadAddress, "No X10 address, command refused.");

  const bool addressOnly = (packet.Flags() & kFlagAddressOnly) != 0;
  const bool withUnit = addressOnly || FunctionNamesUnit(function);
  const std::optional<int> house = HostDigitValue(houseDigit);
  const std::optional<int> unit = HostDigitValue(unitDigit);
  if (!house || (withUnit && !unit)) return Refuse(kVosketBadAddress, "Bad X10 house or unit, command refused.");
  const std::optional<int> functionIndex = HostDigitValue(function);
  if (!addressOnly && !functionIndex) return Refuse(kVosketBadFunction, "Bad X10 function, command refused.");

  const char houseCharacter = CPhc[*house];
  const char unitCharacter = withUnit ? CPuc[*unit] : 0;
  const char functionCharacter = addressOnly ? 0 : CIF2PL[*functionIndex];

  VosketSendPlan plan;
  if (addressOnly || !IsDimOrBright(function)) {
    VosketCommand command = Command(houseCharacter, unitCharacter, functionCharacter, 0);
    command.responseBytes = kVosketEchoPerCommand;
    plan.commands.push_back(command);
    return plan;
  }
  // One command carries at most fifteen steps and is echoed five bytes per
  // step; a longer dim goes out in commands of fifteen and one for the rest,
  // so every step the host asked for is made and every echo awaited is sent.
  int steps = packet[kHostLevel] & kStepMask;
  do {
    const int now = std::min(steps, kVosketMaxSteps);
    VosketCommand command = Command(houseCharacter, unitCharacter, functionCharacter, now);
    command.responseBytes = kVosketEchoPerCommand * now;
    plan.commands.push_back(command);
    steps -= now;
  } while (steps > 0);
  return plan;
}
