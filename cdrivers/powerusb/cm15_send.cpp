#include "cdrivers/powerusb/cm15_send.h"

#include <string>

#include "cdrivers/common/hex.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/x10/x10_codes.h"
#include "cdrivers/common/x10/x10_radio.h"
#include "cdrivers/powerusb/cm15_commands.h"

namespace {

constexpr int kAttempts = 5;
constexpr int kRetryPause = 2;
constexpr int kAddressAckSeconds = 3;
constexpr int kDimAckSeconds = 9;
constexpr int kCommandAckSeconds = 5;
constexpr int kRadioAckSeconds = 3;

std::string WithNumber(const char* text, int number) { return text + std::to_string(number); }

int Write(iCM15Port& port, const Cm15Bytes& bytes) {
  HexDump(bytes.data(), bytes.size());
  return port.WriteCM15(bytes);
}

std::uint16_t AddressOf(const HostPacket& packet) {
  return x10::HostAddress(static_cast<char>(packet[kHostHouse]), static_cast<char>(packet[kHostUnit]));
}

// Up to five attempts at one command, a pause between them: true once the
// interface acknowledged any of them. An attempt is made again only once
// the one before can no longer be answered (its late window has closed),
// so a late acknowledgement counts for the attempt it answers and an
// attempt already answered is not made again. With `writeFailure` given, a
// failed write ends the attempts at once (its result there); otherwise the
// wait follows it anyway.
bool Acknowledged(iCM15Port& port, const Cm15Bytes& command, int ackSeconds, const char* writeErrorText,
                  int* writeFailure = nullptr) {
  port.BeginExchange();
  for (int attempt = 1;; ++attempt) {
    if (const int written = Write(port, command); written != 0) {
      LogMessage(WithNumber(writeErrorText, written), kLogError);
      if (writeFailure != nullptr) {
        *writeFailure = written;
        return false;
      }
    }
    if (port.WaitForAck(ackSeconds) == kAckReceived) return true;
    if (attempt == kAttempts) return port.Acknowledged();
    port.Pause(kRetryPause);
    if (port.SettleAwaitedWrite()) return true;
  }
}

}  // namespace

int CM15Send(iCM15Port& port, HostPacket& packet) {
  std::uint8_t house = 0, unit = 0, function = 0;
  if (const int status = x10::TranslateAddress(AddressOf(packet), house, unit); status != 0) {
    packet.bytes[kHostCode] = static_cast<std::uint8_t>(status);
    return status;
  }
  if (x10::TranslateCommand(static_cast<char>(packet.Command()), function) != 0) return kSendBadFunction;

  const bool isDim = function == x10::kFunctionDim || function == x10::kFunctionBright;
  const std::uint8_t level = packet[kHostLevel];
  Cm15Bytes command;
  if (function == x10::kFunctionExtended) {
    command = ExtendedCommand(house, unit, packet[kHostParam1], packet[kHostParam2]);
  } else if (isDim) {
    // A level byte of 0x80 and above is no level either: refused, never
    // turned into a dim value by wrapping.
    if (level > kCm15FullDims) return kSendBadFunction;
    command = DimCommand(house, function, level);
  } else if (function == x10::kFunctionPresetDim0 || function == x10::kFunctionPresetDim1) {
    command = PresetDimCommand(function, level);
  } else {
    command = FunctionCommand(house, function);
  }

  if (function != x10::kFunctionExtended) {
    if (PCT.monitorMode == 0 &&
        !Acknowledged(port, AddressCommand(house, unit), kAddressAckSeconds, "Write error at send address: ")) {
      LogMessage("No Address ack received after retries--attempting driver restart", kLogError);
      port.Pause(1);
      return kSendNoAck;
    }
    if ((packet.Flags() & kFlagAddressOnly) != 0) return kSendDone;
  }

  if (PCT.monitorMode != 0) return kSendDone;
  const int ackSeconds = isDim ? kDimAckSeconds : kCommandAckSeconds;
  int writeFailure = 0;
  if (Acknowledged(port, command, ackSeconds, isDim ? "Write error at send Dim cmd: " : "Write error at send normal cmd: ",
                   &writeFailure)) {
    return kSendDone;
  }
  if (writeFailure != 0) return writeFailure;
  LogMessage(isDim ? "No DIM ack received after retries--attempting driver restart"
                   : "No CMD ack received after retries--attempting driver restart",
             kLogError);
  port.Pause(1);
  return kSendNoAck;
}

int normWireless(iCM15Port& port, HostPacket& packet) {
  std::uint8_t function = 0, house = 0, unit = 0;
  if (x10::TranslateCommand(static_cast<char>(packet.Command()), function) != 0) return kSendBadFunction;
  if (const int status = x10::TranslateRFAddress(AddressOf(packet), house, unit); status != 0) {
    packet.bytes[kHostCode] = static_cast<std::uint8_t>(status);
    return status;
  }
  if (PCT.monitorMode != 0) return kSendDone;
  const x10::RadioFrame frame = x10::EncodeRadioCommand(house, unit, function);
  port.BeginExchange();
  // A frame that never left cannot be acknowledged: no point waiting.
  if (const int written = Write(port, RadioCommand(frame.address, frame.command)); written != 0)
    return written;
  return port.WaitForAck(kRadioAckSeconds);
}

int NinjaSend(iCM15Port& port, HostPacket& packet) {
  const int house = x10::HostDigitValue(static_cast<char>(packet[kHostHouse]));
  if (house < 0) {
    packet.bytes[kHostCode] = kSendBadAddress;
    return kSendBadAddress;
  }
  if (PCT.monitorMode != 0) return kSendDone;
  const std::uint8_t code = x10::house2code[house];
  const x10::CameraMountBytes bytes = x10::EncodeCameraMount(code, packet.Command() & 0x0F);
  const Cm15Bytes command = CameraMountCommand(bytes.code, bytes.command, code);
  const int times = packet[kHostLevel] == 0 ? 1 : packet[kHostLevel];
  int result = 0;
  for (int i = 0; i < times; ++i) result = Write(port, command);
  return result;
}

void ClearInterface(iCM15Port& port, char firmware) {
  if (firmware == 'a') {
    LogDebug("It's a 61");
    Write(port, Cm15Bytes(kCm15ClearA.begin(), kCm15ClearA.end()));
  } else if (firmware == 'b') {
    LogDebug("It's a 62");
    Write(port, Cm15Bytes(kCm15ClearB.begin(), kCm15ClearB.end()));
    port.Pause(3);
    Write(port, Cm15Bytes(kCm15ClearC.begin(), kCm15ClearC.end()));
  } else {
    LogMessage("Cannot determine firmware version of this CM15", kLogError);
  }
  LogMessage("Finally finished with the Clear Interface function", kLogError);
}

void SendRaw(iCM15Port& port, const HostPacket& packet) {
  const std::size_t count = packet[kHostHouse] & 0x7F;
  const Cm15Bytes bytes = HexPairsToBytes(packet.Data(kHostUnit, count));
  if (!bytes.empty()) Write(port, bytes);
}

void SetClock(iCM15Port& port) {
  if (Write(port, Cm15Bytes(kCm15ClockAnswer.begin(), kCm15ClockAnswer.end())) != 0) {
    LogMessage("Something wrong with the SetClock function", kLogError);
  }
}
