#include "cdrivers/powerusb/cm15_send.h"

#include <optional>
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

// How a stage of up to five attempts ended.
struct StageEnd {
  bool acknowledged = false;
  int writeFailure = 0;  // the result of a write that failed, else 0
};

// Up to five attempts at one command, a pause between them, until the
// interface acknowledges any of them. An attempt counts as unanswered only
// once its late window has closed, the last one's too, so a late
// acknowledgement counts for the attempt it answers: an attempt already
// answered is not made again, nor is a command the interface carried out
// answered as failed. A write that fails ends the stage at once: an
// interface that takes no writes answers none, so there is nothing to wait
// for.
StageEnd Attempts(iCM15Port& port, const Cm15Bytes& command, int ackSeconds, const char* writeErrorText) {
  port.BeginExchange();
  for (int attempt = 1;; ++attempt) {
    if (const int written = Write(port, command); written != 0) {
      LogMessage(WithNumber(writeErrorText, written), kLogError);
      return StageEnd{false, written};
    }
    if (port.WaitForAck(ackSeconds) == kAckReceived) return StageEnd{true};
    if (attempt == kAttempts) return StageEnd{port.SettleAwaitedWrite()};
    port.Pause(kRetryPause);
    if (port.SettleAwaitedWrite()) return StageEnd{true};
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

  if (function != x10::kFunctionExtended && PCT.monitorMode == 0) {
    const StageEnd address =
        Attempts(port, AddressCommand(house, unit), kAddressAckSeconds, "Write error at send address: ");
    if (address.writeFailure != 0) return address.writeFailure;
    if (!address.acknowledged) {
      LogMessage("No Address ack received after retries--attempting driver restart", kLogError);
      port.Pause(1);
      return kSendNoAck;
    }
  }
  if (function != x10::kFunctionExtended && (packet.Flags() & kFlagAddressOnly) != 0) return kSendDone;

  if (PCT.monitorMode != 0) return kSendDone;
  const StageEnd stage = Attempts(port, command, isDim ? kDimAckSeconds : kCommandAckSeconds,
                                  isDim ? "Write error at send Dim cmd: " : "Write error at send normal cmd: ");
  if (stage.acknowledged) return kSendDone;
  if (stage.writeFailure != 0) return stage.writeFailure;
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
  const int waited = port.WaitForAck(kRadioAckSeconds);
  // Its one attempt is its last: an acknowledgement in its late window
  // still means the frame went out.
  if (waited == kAckTimeout && port.SettleAwaitedWrite()) return kAckReceived;
  return waited;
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
  const std::optional<Cm15Bytes> bytes = HostHexToBytes(packet.Data(kHostUnit, count));
  if (bytes && !bytes->empty()) Write(port, *bytes);
}

void SetClock(iCM15Port& port) {
  if (Write(port, Cm15Bytes(kCm15ClockAnswer.begin(), kCm15ClockAnswer.end())) != 0) {
    LogMessage("Something wrong with the SetClock function", kLogError);
  }
}
