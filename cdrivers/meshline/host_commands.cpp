/*
 * Turns the host's packets into frames on the controller link. SendUMcmd builds one frame for one
 * node, waits for the acknowledgement and then the response, and leaves the packet in held_, where
 * the node's outcome answers it later. SendRaw decodes hexadecimal text and either wraps it as a
 * frame or passes it to DirectFunction. Link, node table, held packet and MeshState are shared by
 * reference with the owner, so a flag set here steers its idle turns.
 */
#include "cdrivers/meshline/host_commands.h"

#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/meshline/host_reports.h"
#include "cdrivers/meshline/text_format.h"
#include "cdrivers/meshline/zw_frame.h"
#include "cdrivers/meshline/zw_routines.h"

namespace zw {
namespace {

int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Works through the text in pairs, the first digit giving the high four bits: "2A" becomes 2 << 4
// | 10, which is 42. Empty text succeeds with no bytes, so SendRaw tests for that itself.
bool HexTextToBytes(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& bytes, const char*& problem) {
  bytes.clear();
  if (text.size() % 2 != 0) {
    problem = "odd number of characters";
    return false;
  }
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) {
      problem = "a character that is not hexadecimal";
      // Drops the pairs already decoded, so a failure leaves no partial result.
      bytes.clear();
      return false;
    }
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

bool cMeshCommands::CheckNode(int node) {
  if (IsNodeNumber(node)) return true;
  LogMessage(Format("Node %d is outside 1 to 232; command refused.", node), kLogError);
  return false;
}

// Each way out except kHeld leaves a result in byte 7. The caller reads `now` before the sending
// starts, so a held packet's age includes the time spent on acknowledgement and response.
int cMeshCommands::SendUMcmd(HostPacket& packet, Clock::time_point now) {
  const std::uint8_t node = packet[kHostUnit];
  const std::uint8_t command = packet.Command();
  int result = 0;
  if (command != '2' && command != '3' && command != 'A' && command != 'F') {
    LogMessage(" Unimplemented command--No Action", kLogError);
    result = kRefused;
  } else if (!CheckNode(node)) {
    result = kRefused;
  } else {
    // The same id goes into the frame and into Hold, which is how the node's callback is matched
    // to this packet.
    const std::uint8_t callbackId = link_.GetRID();
    state_.idleCountdown = MeshState::kIdleAfterSend;
    ZWFrame frame;
    switch (command) {
      case '2': frame = BasicSetFrame(node, 0xFF, callbackId); break;
      case '3': frame = BasicSetFrame(node, 0x00, callbackId); break;
      case 'A': frame = BasicSetFrame(node, packet[kHostLevel], callbackId); break;
      default: frame = BasicGetFrame(node, callbackId); break;
    }
    // The controller serves one request at a time: the requests before this
    // one are answered first, so that the response this command awaits is
    // its own.
    link_.BeforeRequest();
    debugVal = frame.Checksum();
    debugVal = callbackId;
    HexDump(frame.Bytes());
    result = link_.SendWithRetransmission(frame.Bytes());
    if (result == cZWLink::kWriteFailed) {
      packet.bytes[kHostCode] = 0xFF;
      return -1;
    }
    // Both steps must succeed, first the frame's acknowledgement, then the response kRFsent. A
    // failure in either falls through to the end, which echoes its code.
    if (result == kAckOk) {
      result = link_.WaitForResponse(kRFsent);
      if (result == kAckOk) {
        packet.bytes[kHostHouse] = node;
        // At most one command is held. The one the host moved on from had
        // its outcome already if its callback came while this one was sent
        // (callbacks are handled as they come); if not, it is answered as
        // one whose node did not confirm in time. Bytes after the response
        // (this command's callback among them) are received only once this
        // one is held.
        if (held_.Unanswered()) {
          LogDebug("Timeout waiting for Node Response.");
          RespondToCommand(held_, held_.ExpectedId(), kNodeNoAck);
        }
        held_.Hold(packet, callbackId, now);
        return kHeld;
      }
    }
  }
  packet.bytes[kHostCode] = static_cast<std::uint8_t>(result & 0xFF);
  return result;
}

void cMeshCommands::SendRaw(const HostPacket& packet, std::size_t count) {
  const auto text = packet.Data(kHostUnit, count);
  // Data gives fewer characters when the packet ends early, so a short span means the count was
  // too large.
  if (text.size() < count) {
    LogMessage(Format("Raw frame of %zu characters reaches past its packet; refused.", count), kLogError);
    return;
  }
  std::vector<std::uint8_t> bytes;
  const char* problem = "";
  if (!HexTextToBytes(text, bytes, problem)) {
    LogMessage(Format("Raw frame text with %s; refused.", problem), kLogError);
    return;
  }
  if (bytes.empty()) {
    LogMessage("Empty raw frame; refused.", kLogError);
    return;
  }
  // The first byte decides: FF selects a direct function, anything else is taken as LEN.
  if (bytes[0] == 0xFF) {
    DirectFunction(bytes);
    return;
  }
  // The host wrote LEN itself; the frame goes out as written.
  if (bytes.size() + 2 > kSendBufferSize) {
    LogMessage("Raw frame longer than the send buffer; refused.", kLogError);
    return;
  }
  ZWFrame frame;
  frame.bytes[0] = kSOF;
  // SOF goes in front and the checksum behind: 4 decoded bytes fill places 1 to 4, the checksum
  // takes place 5 and the size is 6.
  std::copy(bytes.begin(), bytes.end(), frame.bytes.begin() + 1);
  frame.bytes[bytes.size() + 1] = ZWChecksum(bytes);
  frame.size = bytes.size() + 2;
  HexDump(frame.Bytes());
  link_.SendOnce(frame.Bytes());
}

// Counts past the FF and the function number, so 3 arguments need 5 bytes. The refusal prints
// bytes[1], so callers must have made sure of two bytes first.
bool cMeshCommands::HasArguments(std::span<const std::uint8_t> bytes, std::size_t count) {
  if (bytes.size() >= 2 + count) return true;
  LogMessage(Format("Direct function %d needs %zu argument bytes; refused.", bytes[1], count), kLogError);
  return false;
}

// Cases that use args check the count first, and the order around || matters: CheckNode(args[0])
// in front would read past a short span.
void cMeshCommands::DirectFunction(std::span<const std::uint8_t> bytes) {
  LogMessage("Direct function call", kLogInfo);
  if (bytes.size() < 2) {
    LogMessage("Unknown function ID", kLogError);
    return;
  }
  const std::uint8_t* args = bytes.data() + 2;
  switch (bytes[1]) {
    case 1:
      LogMessage("Doing Network Discovery in 2 seconds", kLogInfo);
      // Only asks for the discovery: IdleTurn runs it when add or remove mode is off, and then
      // sets PingTime back to defaultPingTime.
      state_.getNODEparams = true;
      state_.PingTime = 2;
      break;
    case 2:
      if (!HasArguments(bytes, 1) || !CheckNode(args[0])) return;
      LogMessage(Format("Getting basic status for node: %d", args[0]), kLogInfo);
      BasicGetStatus(link_, args[0]);
      break;
    case 3:
      if (!HasArguments(bytes, 1) || !CheckNode(args[0])) return;
      LogMessage(Format("Getting manufacturer info for node: %d", args[0]), kLogInfo);
      GetManufacturerReport(link_, args[0]);
      break;
    case 4: {
      if (!HasArguments(bytes, 4) || !CheckNode(args[0])) return;
      // Three bytes, highest first: 00 0E 10 gives 14 * 256 + 16 = 3600 seconds.
      const std::uint32_t seconds = static_cast<std::uint32_t>(args[1]) << 16 | args[2] << 8 | args[3];
      LogMessage(Format("Setting wakeup period for node: %d to %u", args[0], seconds), kLogInfo);
      SetWakeUpPeriod(link_, args[0], seconds, state_.InterfaceNodeID);
      break;
    }
    case 5: {
      if (!HasArguments(bytes, 3) || !CheckNode(args[0])) return;
      // The size byte has to be read before the full argument count is known, hence the second
      // HasArguments below.
      const std::size_t size = args[2];
      if (size != 1 && size != 2 && size != 4) {
        LogMessage("Size must be 1,2 or 4.", kLogError);
        return;
      }
      if (!HasArguments(bytes, 3 + size)) return;
      std::uint32_t value = 0;
      // Highest byte first: 01 2C becomes 1 * 256 + 44 = 300.
      for (std::size_t i = 0; i < size; ++i) value = value << 8 | args[3 + i];
      const auto signedValue = static_cast<std::int32_t>(value);
      LogMessage(Format("Setting parameter %d to %d for node: %d", args[1], signedValue, args[0]), kLogInfo);
      ZWConfigurationSet(link_, args[0], args[1], signedValue);
      break;
    }
    case 6:
      if (!HasArguments(bytes, 3) || !CheckNode(args[0]) || !CheckNode(args[2])) return;
      LogMessage(Format("Tell node %d to put node %d into group %d", args[0], args[2], args[1]), kLogInfo);
      SetAssociation(link_, args[0], args[1], args[2]);
      break;
    case 7:
      if (!HasArguments(bytes, 2) || !CheckNode(args[0])) return;
      LogMessage(Format("Ask node %d for associations in group %d", args[0], args[1]), kLogInfo);
      GetAssociation(link_, args[0], args[1]);
      break;
    case 8:
      if (!HasArguments(bytes, 1)) return;
      LogMessage(args[0] == 1 ? "Putting controller into Replicate Mode" : "Turning OFF Replicate Mode", kLogInfo);
      ReplicateController(link_, args[0]);
      break;
    case 9:
      LogDebug("Showing Local Database");
      for (int entry = 0; entry < 64; ++entry) {
        // The dump is stamped with debugVal, which tells the entries apart.
        debugVal = entry;
        HexDump(table_.Bytes(static_cast<std::uint8_t>(entry)));
      }
      break;
    default:
      LogMessage("Unknown function ID", kLogError);
      break;
  }
}

}  // namespace zw
