/*
 * Builds the serial frames the driver sends as values and does no I/O. Each builder lists its body
 * bytes, and MakeFrame wraps them in SOF, LEN and checksum. Commands for a node first pass through
 * SendData, which adds the node, command length, transmit options and callback id. No state is
 * kept between calls, so callers supply the callback ids.
 */
#include "cdrivers/meshline/zw_frame.h"

#include <algorithm>

namespace zw {

std::uint8_t ZWChecksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0xFF;
  for (const std::uint8_t byte : bytes) sum ^= byte;
  return sum;
}

// Returns false with `frame` untouched when the body exceeds 77 bytes, as three of the 80 are
// framing.
bool MakeFrame(std::span<const std::uint8_t> body, ZWFrame& frame) {
  // SOF, LEN and checksum around the body; LEN is one byte.
  if (body.size() + 3 > kSendBufferSize) return false;
  frame = ZWFrame{};
  frame.bytes[0] = kSOF;
  // LEN counts the body and the checksum, but neither SOF nor itself.
  frame.bytes[1] = static_cast<std::uint8_t>(body.size() + 1);
  std::copy(body.begin(), body.end(), frame.bytes.begin() + 2);
  const std::size_t checksumAt = body.size() + 2;
  // Covers LEN to the last body byte, so LEN must already be written. Body 00 02 gives LEN 03 and
  // FF^03^00^02 = FE, hence 01 03 00 02 FE.
  frame.bytes[checksumAt] = ZWChecksum(std::span<const std::uint8_t>(frame.bytes).subspan(1, checksumAt - 1));
  frame.size = checksumAt + 1;
  return true;
}

// A body that does not fit comes back as an empty frame of size 0.
ZWFrame MakeFrame(std::initializer_list<std::uint8_t> body) {
  ZWFrame frame;
  MakeFrame(std::span<const std::uint8_t>(body.begin(), body.size()), frame);
  return frame;
}

ZWFrame NetworkDiscoveryFrame() { return MakeFrame({kRequest, kFuncGetInitData}); }

ZWFrame NodeProtocolInfoFrame(std::uint8_t node) { return MakeFrame({kRequest, kFuncNodeProtocolInfo, node}); }

ZWFrame ClearControllerFrame() { return MakeFrame({kRequest, kFuncSetDefault}); }

// High power adds bit 0x80 to the mode byte 0x01.
ZWFrame AddNodeFrame(bool highPower) {
  return MakeFrame({kRequest, kFuncAddNode, static_cast<std::uint8_t>(highPower ? 0x81 : 0x01)});
}

ZWFrame RemoveNodeFrame() { return MakeFrame({kRequest, kFuncRemoveNode, 0x01}); }

ZWFrame StopAddRemoveFrame() { return MakeFrame({kRequest, kFuncStopAddRemove}); }

namespace {

// SEND_DATA to `node`: the command (class, command, values), the transmit
// options and the callback id.
ZWFrame SendData(std::uint8_t node, std::initializer_list<std::uint8_t> command, std::uint8_t callbackId) {
  std::array<std::uint8_t, kSendBufferSize> body{};
  std::size_t size = 0;
  for (const std::uint8_t byte : {kRequest, kFuncSendData, node, static_cast<std::uint8_t>(command.size())}) {
    body[size++] = byte;
  }
  // The commands built here are a few bytes long: they always fit.
  for (const std::uint8_t byte : command) body[size++] = byte;
  body[size++] = kTransmitOptions;
  // The id stays last in the body, just before the checksum: SameRequest skips those two final
  // bytes when comparing requests.
  body[size++] = callbackId;
  ZWFrame frame;
  MakeFrame(std::span<const std::uint8_t>(body.data(), size), frame);
  return frame;
}

}  // namespace

ZWFrame ManufacturerGetFrame(std::uint8_t node, std::uint8_t callbackId) {
  return SendData(node, {kClassManufacturerSpecific, 0x04}, callbackId);
}

// Seconds go out high byte first, and bits above the 24th are dropped: 3600 is sent as 00 0E 10.
ZWFrame WakeUpIntervalFrame(std::uint8_t node, std::uint32_t seconds, std::uint8_t controllerNode) {
  return SendData(node,
                  {kClassWakeUp, 0x04, static_cast<std::uint8_t>(seconds >> 16),
                   static_cast<std::uint8_t>(seconds >> 8), static_cast<std::uint8_t>(seconds), controllerNode},
                  kNoCallback);
}

ZWFrame ConfigurationSetFrame(std::uint8_t node, std::uint8_t parameter, std::int32_t value) {
  // Unsigned, so the shifts below pick out plain two's complement bytes.
  const auto v = static_cast<std::uint32_t>(value);
  // Negative values also take this branch: -1 goes out as the single byte FF.
  if (value < 256) {
    return SendData(node, {kClassConfiguration, 0x04, parameter, 0x01, static_cast<std::uint8_t>(v)}, kNoCallback);
  }
  if (value > 65535) {
    return SendData(node,
                    {kClassConfiguration, 0x04, parameter, 0x04, static_cast<std::uint8_t>(v >> 24),
                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                     static_cast<std::uint8_t>(v)},
                    kNoCallback);
  }
  // Left here are 256 to 65535, high byte first: 300 is sent as 01 2C.
  return SendData(node,
                  {kClassConfiguration, 0x04, parameter, 0x02, static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v)},
                  kNoCallback);
}

ZWFrame AssociationSetFrame(std::uint8_t node, std::uint8_t group, std::uint8_t target) {
  return SendData(node, {kClassAssociation, 0x01, group, target}, kNoCallback);
}

ZWFrame AssociationGetFrame(std::uint8_t node, std::uint8_t group, std::uint8_t callbackId) {
  return SendData(node, {kClassAssociation, 0x02, group}, callbackId);
}

// Mode 1 sends 1; any other mode sends 0.
ZWFrame ReplicateFrame(int mode) {
  return MakeFrame({kRequest, kFuncSetLearnMode, static_cast<std::uint8_t>(mode == 1 ? 1 : 0)});
}

ZWFrame WakeUpNoMoreInformationFrame(std::uint8_t node) { return SendData(node, {kClassWakeUp, 0x08}, kNoCallback); }

ZWFrame BasicSetFrame(std::uint8_t node, std::uint8_t value, std::uint8_t callbackId) {
  return SendData(node, {kClassBasic, kBasicSet, value}, callbackId);
}

ZWFrame BasicGetFrame(std::uint8_t node, std::uint8_t callbackId) {
  return SendData(node, {kClassBasic, kBasicGet}, callbackId);
}

ZWFrame PingFrame(std::uint8_t callbackId) {
  ZWFrame frame = BasicGetFrame(1, callbackId);
  // Must follow the build, since MakeFrame writes the real checksum into this last byte.
  frame.bytes[frame.size - 1] = 0xFF;
  return frame;
}

}  // namespace zw
