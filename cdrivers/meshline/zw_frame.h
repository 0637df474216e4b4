// The serial-API frame of a Z-Wave controller and the frames this driver
// builds.
//
// On the wire, bytes from 0: SOF (0x01), LEN (the number of bytes after LEN,
// checksum included), type (0 request, 1 response), function id, data, and
// the checksum: 0xFF XOR every byte from LEN to the last data byte. Single
// bytes ACK, NAK and CAN answer a frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace zw {

inline constexpr std::uint8_t kSOF = 0x01;
inline constexpr std::uint8_t kACK = 0x06;
inline constexpr std::uint8_t kNAK = 0x15;
inline constexpr std::uint8_t kCAN = 0x18;

inline constexpr std::uint8_t kRequest = 0x00;
inline constexpr std::uint8_t kResponse = 0x01;

// Function ids.
inline constexpr std::uint8_t kFuncGetInitData = 0x02;
inline constexpr std::uint8_t kFuncApplicationCommand = 0x04;
inline constexpr std::uint8_t kFuncStopAddRemove = 0x05;
inline constexpr std::uint8_t kFuncSendData = 0x13;
inline constexpr std::uint8_t kFuncMemoryGetId = 0x20;
inline constexpr std::uint8_t kFuncNodeProtocolInfo = 0x41;
inline constexpr std::uint8_t kFuncSetDefault = 0x42;
inline constexpr std::uint8_t kFuncApplicationUpdate = 0x49;
inline constexpr std::uint8_t kFuncAddNode = 0x4A;
inline constexpr std::uint8_t kFuncRemoveNode = 0x4B;
inline constexpr std::uint8_t kFuncSetLearnMode = 0x50;
inline constexpr std::uint8_t kFuncGetSucNodeId = 0x56;

// The requests the controller answers with a response frame of the same
// function, at once and before it takes the next request. The others are
// answered by callbacks only (add, remove and learn modes, the reset) or
// not at all.
inline constexpr bool AnswersWithResponse(std::uint8_t function) {
  switch (function) {
    case kFuncGetInitData:
    case kFuncStopAddRemove:
    case kFuncSendData:
    case kFuncMemoryGetId:
    case kFuncNodeProtocolInfo:
    case kFuncGetSucNodeId:
      return true;
    default:
      return false;
  }
}

// Command classes and commands.
inline constexpr std::uint8_t kClassBasic = 0x20;
inline constexpr std::uint8_t kClassControllerReplication = 0x21;
inline constexpr std::uint8_t kClassSwitchBinary = 0x25;
inline constexpr std::uint8_t kClassSwitchMultilevel = 0x26;
inline constexpr std::uint8_t kClassSwitchAll = 0x27;
inline constexpr std::uint8_t kClassSensorBinary = 0x30;
inline constexpr std::uint8_t kClassClimateControlSchedule = 0x46;
inline constexpr std::uint8_t kClassConfiguration = 0x70;
inline constexpr std::uint8_t kClassAlarm = 0x71;
inline constexpr std::uint8_t kClassManufacturerSpecific = 0x72;
inline constexpr std::uint8_t kClassWakeUp = 0x84;
inline constexpr std::uint8_t kClassAssociation = 0x85;
inline constexpr std::uint8_t kClassMultiCmd = 0x8F;

inline constexpr std::uint8_t kBasicSet = 0x01;
inline constexpr std::uint8_t kBasicGet = 0x02;
inline constexpr std::uint8_t kBasicReport = 0x03;

// Every SEND_DATA frame asks for acknowledgement and automatic routing.
inline constexpr std::uint8_t kTransmitOptions = 0x05;
// The callback id that asks the controller for no transmission callback.
// Every SEND_DATA frame carries a callback id byte after its transmit
// options (a controller refuses one without); frames whose node answers
// with a report, or whose outcome the host waits for, carry a fresh id,
// the others this one.
inline constexpr std::uint8_t kNoCallback = 0;

// Node numbers a Z-Wave network can hold.
inline constexpr int kFirstNode = 1;
inline constexpr int kLastNode = 232;
inline constexpr bool IsNodeNumber(int node) { return node >= kFirstNode && node <= kLastNode; }

// The largest frame the driver sends (its send buffer).
inline constexpr std::size_t kSendBufferSize = 80;

// 0xFF XOR every byte of `bytes` (LEN to the last data byte when building;
// LEN to the checksum when checking, where a good frame gives 0).
std::uint8_t ZWChecksum(std::span<const std::uint8_t> bytes);

// One frame to send: SOF, LEN, type, function, data, checksum.
struct ZWFrame {
  std::array<std::uint8_t, kSendBufferSize> bytes{};
  std::size_t size = 0;

  std::span<const std::uint8_t> Bytes() const { return {bytes.data(), size}; }
  std::uint8_t Len() const { return size > 1 ? bytes[1] : 0; }
  // The checksum byte, written last.
  std::uint8_t Checksum() const { return size > 0 ? bytes[size - 1] : 0; }
};

// SOF, LEN, the given bytes (type, function, data) and the checksum.
ZWFrame MakeFrame(std::initializer_list<std::uint8_t> body);
// The same from a span; nothing when it would not fit the send buffer.
bool MakeFrame(std::span<const std::uint8_t> body, ZWFrame& frame);

// A received frame (SOF to checksum), read only where it holds a byte.
class cRxFrame {
 public:
  explicit cRxFrame(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  // True when `index` is a byte before the checksum.
  bool Has(std::size_t index) const { return bytes_.size() >= 2 && index + 1 < bytes_.size(); }
  std::uint8_t operator[](std::size_t index) const { return Has(index) ? bytes_[index] : 0; }
  std::uint8_t Type() const { return (*this)[2]; }
  std::uint8_t Function() const { return (*this)[3]; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The controller's response that accepts a SEND_DATA request.
inline constexpr std::array<std::uint8_t, 6> kRFsent = {0x01, 0x04, 0x01, 0x13, 0x01, 0xE8};

// The catalogue of frames the driver sends.
ZWFrame NetworkDiscoveryFrame();
ZWFrame NodeProtocolInfoFrame(std::uint8_t node);
ZWFrame ClearControllerFrame();
ZWFrame AddNodeFrame(bool highPower);
ZWFrame RemoveNodeFrame();
ZWFrame StopAddRemoveFrame();
ZWFrame ManufacturerGetFrame(std::uint8_t node, std::uint8_t callbackId);
// WAKE_UP INTERVAL_SET: the seconds as 24 bits, then the node to notify.
ZWFrame WakeUpIntervalFrame(std::uint8_t node, std::uint32_t seconds, std::uint8_t controllerNode);
// CONFIGURATION SET: the value takes one, two or four bytes by its size as
// a signed number (a negative value goes out as its low byte).
ZWFrame ConfigurationSetFrame(std::uint8_t node, std::uint8_t parameter, std::int32_t value);
ZWFrame AssociationSetFrame(std::uint8_t node, std::uint8_t group, std::uint8_t target);
ZWFrame AssociationGetFrame(std::uint8_t node, std::uint8_t group, std::uint8_t callbackId);
ZWFrame ReplicateFrame(int mode);
// WAKE_UP NO_MORE_INFORMATION: a node that woke up may sleep again.
ZWFrame WakeUpNoMoreInformationFrame(std::uint8_t node);
// BASIC SET (host on, off and level commands).
ZWFrame BasicSetFrame(std::uint8_t node, std::uint8_t value, std::uint8_t callbackId);
// BASIC GET (host status request, and the driver's own status requests).
ZWFrame BasicGetFrame(std::uint8_t node, std::uint8_t callbackId);
// BASIC GET to node 1 whose last byte is 0xFF instead of the checksum: a
// live controller refuses it with NAK, which is all the ping wants to hear.
ZWFrame PingFrame(std::uint8_t callbackId);

}  // namespace zw
