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

// The command sent `times` times, with the echo that awaits.
VosketCommand Command(char house, char third, char fourth, int times) {
  VosketCommand command;
  command.bytes = {kCommandLetter, static_cast<std::uint8_t>(house), static_cast<std::uint8_t>(third),
                   static_cast<std::uint8_t>(fourth), static_cast<std::uint8_t>(kVosketNoTransmission + times)};
  command.responseBytes = kVosketEchoPerCommand * times;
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

  // The unit goes first when there is one, else the function alone.
  const char third = withUnit ? unitCharacter : functionCharacter;
  const char fourth = withUnit ? functionCharacter : 0;

  VosketSendPlan plan;
  if (addressOnly || !IsDimOrBright(function)) {
    plan.commands.push_back(Command(houseCharacter, third, fourth, 1));
    return plan;
  }
  // One command carries at most fifteen steps and is echoed five bytes per
  // step; a longer dim goes out in commands of fifteen and one for the rest,
  // so every step the host asked for is made and every echo awaited is sent.
  int steps = packet[kHostLevel] & kStepMask;
  do {
    const int now = std::min(steps, kVosketMaxSteps);
    plan.commands.push_back(Command(houseCharacter, third, fourth, now));
    steps -= now;
  } while (steps > 0);
  return plan;
}
