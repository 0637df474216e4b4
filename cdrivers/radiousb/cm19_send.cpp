#include "cdrivers/radiousb/cm19_send.h"

#include "cdrivers/common/hex.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/x10/x10_codes.h"
#include "cdrivers/common/x10/x10_radio.h"
#include "cdrivers/radiousb/cm19_frames.h"

namespace {

constexpr int kDone = 0;
constexpr int kRadioAckSeconds = 1;
constexpr int kCameraAckSeconds = 2;

// One frame and its acknowledgement; a frame that was not written (monitor
// mode, or a failed write) has none to wait for.
int WriteAndWait(iCM19Port& port, const Cm19Bytes& frame, int seconds) {
  const int written = WriteCM19(port, frame);
  if (written == 0 && PCT.monitorMode == 0) port.WaitForAck(seconds);
  return written;
}

int Refuse(HostPacket& packet, int status) {
  packet.bytes[kHostCode] = static_cast<std::uint8_t>(status);
  return status;
}

}  // namespace

int WriteCM19(iCM19Port& port, std::span<const std::uint8_t> bytes) {
  HexDump(bytes);
  if (PCT.monitorMode != 0) return kDone;
  return port.WriteCM19(bytes);
}

int CM19Send(iCM19Port& port, HostPacket& packet) {
  std::uint8_t house = 0, unit = 0, function = 0;
  const auto address = x10::HostAddress(static_cast<char>(packet[kHostHouse]), static_cast<char>(packet[kHostUnit]));
  if (const int status = x10::TranslateRadioAddress(address, house, unit); status != 0) return Refuse(packet, status);
  if (const int status = x10::TranslateCommand(static_cast<char>(packet.Command()), function); status != 0) {
    return status;
  }
  if (function > x10::kFunctionBright) return kDone;

  const auto houseByte = static_cast<std::uint8_t>(house << 4);
  const auto frameOf = [&](std::uint8_t code) {
    const x10::RadioFrame frame = x10::EncodeRadioCommand(houseByte, unit, code);
    return Cm19RadioFrame(frame.address, frame.command);
  };
  if (function == x10::kFunctionAllUnitsOff || function == x10::kFunctionAllLightsOn) {
    return WriteAndWait(port, frameOf(function), kRadioAckSeconds);
  }
  const bool isDim = function == x10::kFunctionDim || function == x10::kFunctionBright;
  // DIM and BRIGHT name no unit: an ON for it selects the unit first.
  if (const int written = WriteAndWait(port, frameOf(isDim ? x10::kFunctionOn : function), kRadioAckSeconds);
      written != 0) {
    return written;
  }
  if (!isDim) return kDone;
  // One step per count of the level byte taken as a signed number: none for
  // 0 or a negative one.
  const auto steps = static_cast<std::int8_t>(packet[kHostLevel]);
  const Cm19Bytes step = frameOf(function);
  for (int i = 0; i < steps; ++i) {
    if (const int written = WriteAndWait(port, step, kRadioAckSeconds); written != 0) return written;
  }
  return kDone;
}

int NinjaSend(iCM19Port& port, HostPacket& packet) {
  const int house = x10::HostDigitValue(static_cast<char>(packet[kHostHouse]));
  if (house < 0) return Refuse(packet, x10::kBadAddress);
  const std::uint8_t code = x10::house2code[house];
  const x10::CameraMountBytes bytes = x10::EncodeCameraMount(code, packet.Command() & 0x0F);
  const Cm19Bytes frame = Cm19CameraFrame(bytes.code, bytes.command, code);
  const int times = packet[kHostLevel] == 0 ? 1 : packet[kHostLevel];
  for (int i = 0; i < times; ++i) {
    // The rest of the moves would go after one the mount never got.
    if (const int written = WriteAndWait(port, frame, kCameraAckSeconds); written != 0) return written;
  }
  return kDone;
}

void ClearInterface(iCM19Port& port) {
  LogMessage("Clearing Memory in the CM19", kLogError);
  if (WriteCM19(port, kCm19Clear) != 0) LogMessage("Something wrong with the ClearInterface function", kLogError);
}

void SendRaw(iCM19Port& port, const HostPacket& packet) {
  const std::size_t count = packet[kHostHouse] & 0x0F;
  const auto bytes = HostHexToBytes(packet.Data(kHostUnit, count));
  if (bytes && !bytes->empty()) WriteCM19(port, *bytes);
}
