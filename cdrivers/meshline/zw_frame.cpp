#include "cdrivers/meshline/zw_frame.h"

#include <algorithm>

namespace zw {

std::uint8_t ZWChecksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0xFF;
  for (const std::uint8_t byte : bytes) sum ^= byte;
  return sum;
}

bool MakeFrame(std::span<const std::uint8_t> body, ZWFrame& frame) {
  // SOF, LEN and checksum around the body; LEN is one byte.
  if (body.size() + 3 > kSendBufferSize) return false;
  frame = ZWFrame{};
  frame.bytes[0] = kSOF;
  frame.bytes[1] = static_cast<std::uint8_t>(body.size() + 1);
  std::copy(body.begin(), body.end(), frame.bytes.begin() + 2);
  const std::size_t checksumAt = body.size() + 2;
  frame.bytes[checksumAt] = ZWChecksum(std::span<const std::uint8_t>(frame.bytes).subspan(1, checksumAt - 1));
  frame.size = checksumAt + 1;
  return true;
}

ZWFrame MakeFrame(std::initializer_list<std::uint8_t> body) {
  ZWFrame frame;
  MakeFrame(std::span<const std::uint8_t>(body.begin(), body.size()), frame);
  return frame;
}

ZWFrame NetworkDiscoveryFrame() { return MakeFrame({kRequest, kFuncGetInitData}); }

ZWFrame NodeProtocolInfoFrame(std::uint8_t node) { return MakeFrame({kRequest, kFuncNodeProtocolInfo, node}); }

ZWFrame ClearControllerFrame() { return MakeFrame({kRequest, kFuncSetDefault}); }

ZWFrame AddNodeFrame(bool highPower) {
  return MakeFrame({kRequest, kFuncAddNode, static_cast<std::uint8_t>(highPower ? 0x81 : 0x01)});
}

ZWFrame RemoveNodeFrame() { return MakeFrame({kRequest, kFuncRemoveNode, 0x01}); }

ZWFrame StopAddRemoveFrame() { return MakeFrame({kRequest, kFuncStopAddRemove}); }

ZWFrame BasicGetStatusFrame(std::uint8_t node) {
  return MakeFrame({kRequest, kFuncSendData, node, 0x02, kClassBasic, kBasicGet, kTransmitOptions});
}

ZWFrame ManufacturerGetFrame(std::uint8_t node) {
  return MakeFrame({kRequest, kFuncSendData, node, 0x02, kClassManufacturerSpecific, 0x04, kTransmitOptions});
}

ZWFrame WakeUpIntervalFrame(std::uint8_t node, std::uint32_t seconds, std::uint8_t controllerNode) {
  return MakeFrame({kRequest, kFuncSendData, node, 0x06, kClassWakeUp, 0x04,
                    static_cast<std::uint8_t>(seconds >> 16), static_cast<std::uint8_t>(seconds >> 8),
                    static_cast<std::uint8_t>(seconds), controllerNode, kTransmitOptions});
}

ZWFrame ConfigurationSetFrame(std::uint8_t node, std::uint8_t parameter, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  if (value < 256) {
    return MakeFrame({kRequest, kFuncSendData, node, 0x05, kClassConfiguration, 0x04, parameter, 0x01,
                      static_cast<std::uint8_t>(v), kTransmitOptions});
  }
  if (value > 65535) {
    return MakeFrame({kRequest, kFuncSendData, node, 0x08, kClassConfiguration, 0x04, parameter, 0x04,
                      static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), kTransmitOptions});
  }
  return MakeFrame({kRequest, kFuncSendData, node, 0x06, kClassConfiguration, 0x04, parameter, 0x02,
                    static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), kTransmitOptions});
}

ZWFrame AssociationSetFrame(std::uint8_t node, std::uint8_t group, std::uint8_t target) {
  return MakeFrame({kRequest, kFuncSendData, node, 0x04, kClassAssociation, 0x01, group, target, kTransmitOptions});
}

ZWFrame AssociationGetFrame(std::uint8_t node, std::uint8_t group) {
  // The callback id of an association request is always 0x17.
  return MakeFrame({kRequest, kFuncSendData, node, 0x03, kClassAssociation, 0x02, group, kTransmitOptions, 0x17});
}

ZWFrame ReplicateFrame(int mode) {
  return MakeFrame({kRequest, kFuncSetLearnMode, static_cast<std::uint8_t>(mode == 1 ? 1 : 0)});
}

ZWFrame WakeUpNoMoreInformationFrame(std::uint8_t node) {
  return MakeFrame({kRequest, kFuncSendData, node, 0x02, kClassWakeUp, 0x08, kTransmitOptions});
}

ZWFrame BasicSetFrame(std::uint8_t node, std::uint8_t value, std::uint8_t callbackId) {
  return MakeFrame({kRequest, kFuncSendData, node, 0x03, kClassBasic, kBasicSet, value, kTransmitOptions, callbackId});
}

ZWFrame BasicGetFrame(std::uint8_t node, std::uint8_t callbackId) {
  return MakeFrame({kRequest, kFuncSendData, node, 0x02, kClassBasic, kBasicGet, kTransmitOptions, callbackId});
}

ZWFrame PingFrame(std::uint8_t callbackId) {
  ZWFrame frame = BasicGetFrame(1, callbackId);
  frame.bytes[frame.size - 1] = 0xFF;
  return frame;
}

}  // namespace zw
