/*
 * Turns controller frames into what the host and the node table need to know. parseZWMsg splits
 * them into requests, which the controller sends on its own account, and responses, which answer a
 * request of the driver, and each goes on by its function byte to one handler. Levels that nodes
 * report pass through LevelReport, which drops repeats before writing to the host; transmission
 * callbacks answer the held host command. An init-data response starts a walk over the known
 * nodes, in which each protocol answer triggers the next query. Handlers check the frame's length
 * with Holds before relying on its later bytes.
 */
#include "cdrivers/meshline/zw_reports.h"

#include <string>

#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/meshline/host_reports.h"
#include "cdrivers/meshline/text_format.h"
#include "cdrivers/meshline/zw_routines.h"

namespace zw {
namespace {

// Application command frames: receive status, source node, length of the
// command, class, command, values.
constexpr std::size_t kCmdStatus = 4;
constexpr std::size_t kCmdNode = 5;
// Counts the bytes from the class on, so the command's last byte stands at kCmdLength plus this
// value: with length 3 the class is at 7, the command at 8 and one value at 9.
constexpr std::size_t kCmdLength = 6;
constexpr std::size_t kCmdClass = 7;
constexpr std::size_t kCmdCommand = 8;
constexpr std::size_t kCmdValue = 9;

// The wake-up notification, answered with "no more information".
constexpr std::uint8_t kWakeUpNotification = 7;

// The node list of an init-data response: 29 bytes, one bit per node.
constexpr std::size_t kNodeMapLength = 29;
// The byte before the map, at 6, carries the map's length, which InitData compares with
// kNodeMapLength. The map's last byte is therefore at 7 + 29 - 1 = 35.
constexpr std::size_t kNodeMapStart = 7;

constexpr std::uint8_t kBasicTypeSlave = 3;
constexpr std::uint8_t kBasicTypeRoutingSlave = 4;
constexpr std::uint8_t kGenericSwitchBinary = 0x10;
constexpr std::uint8_t kGenericSwitchMultilevel = 0x11;
constexpr std::uint8_t kGenericSwitchRemote = 0x12;
constexpr std::uint8_t kGenericSensorBinary = 0x20;
constexpr std::uint8_t kGenericPir = 0x21;

// The text is a format string that ProtocolInfo fills with the node number, so every row must keep
// exactly one %d. A null pointer means that no line is logged for this type.
const char* BasicTypeText(std::uint8_t basic) {
  switch (basic) {
    case 1: return "Found BASIC_TYPE_CONTROLLER at node: %d";
    case 2: return "Found BASIC_TYPE_STATIC_CONTROLLER at node: %d";
    case 3: return "Found BASIC_TYPE_SLAVE at node: %d";
    case 4: return "Found BASIC_TYPE_ROUTING_SLAVE at node: %d";
    default: return nullptr;
  }
}

// Unlike the basic type texts, these are logged as they stand, without Format, so a row must not
// hold a placeholder. Types without a row, kGenericPir among them, give a null pointer and no log
// line.
const char* GenericTypeText(std::uint8_t generic) {
  switch (generic) {
    case 0x01: return "Node is also GENERIC_TYPE_GENERIC_CONTROLLER.";
    case 0x02: return "Node is also GENERIC_TYPE_STATIC_CONTROLLER.";
    case 0x08: return "Node is also GENERIC_TYPE_THERMOSTAT.";
    case 0x09: return "Node is also GENERIC_TYPE_WINDOW_COVERING.";
    case kGenericSwitchBinary: return "Node is also GENERIC_TYPE_SWITCH_BINARY.";
    case kGenericSwitchMultilevel: return "Node is also GENERIC_TYPE_SWITCH_MULTILEVEL.";
    case kGenericSwitchRemote: return "Node is also GENERIC_TYPE_SWITCH_REMOTE.";
    case kGenericSensorBinary: return "Node is also GENERIC_TYPE_SENSOR_BINARY.";
    default: return nullptr;
  }
}

}  // namespace

// `index` is the highest byte the caller is about to read, so one call covers all the lower ones
// too. On false the short frame has already been logged under the name `what`, and the caller only
// has to leave.
bool cMeshNetwork::Holds(const cRxFrame& frame, std::size_t index, const char* what) {
  if (frame.Has(index)) return true;
  LogMessage(Format("Short %s frame dropped (%zu bytes).", what, frame.Bytes().size()), kLogError);
  return false;
}

// Logs why a number is no node: 0 gets its own text, and anything else refused, such as 240, the
// one about 232. Callers that go on to change the table return on false, so a bad number never
// becomes a table row.
bool cMeshNetwork::CheckNode(int node) {
  if (IsNodeNumber(node)) return true;
  LogMessage(node == 0 ? "NODE ID 0 received, frame dropped." : "NODE ID received greater than 232", kLogError);
  return false;
}

void cMeshNetwork::parseZWMsg(std::span<const std::uint8_t> bytes) {
  const cRxFrame frame(bytes);
  // A good checksum does not promise a function byte. The receiver takes a LEN of 1, and such a
  // frame ends after three bytes, at index 2, while Function() needs index 3.
  if (!Holds(frame, 3, "controller")) return;
  switch (frame.Type()) {
    case kRequest: Request(frame); break;
    case kResponse: Response(frame); break;
    default: LogDebug("Screwey packet, not request or response."); break;
  }
}

void cMeshNetwork::Request(const cRxFrame& frame) {
  switch (frame.Function()) {
    case kFuncApplicationCommand: ApplicationCommand(frame); break;
    case kFuncSendData: SendDataCallback(frame); break;
    case kFuncApplicationUpdate: ApplicationUpdate(frame); break;
    case kFuncAddNode: AddNodeCallback(frame); break;
    case kFuncRemoveNode: RemoveNodeCallback(frame); break;
    default: LogDebug(" Unimplemented packet type --No Action"); break;
  }
}

// The common end of every level a node reports, whether read from a value byte or implied by the
// command. The table is updated first, and its answer decides whether the host hears of it.
void cMeshNetwork::LevelReport(std::uint8_t node, std::uint8_t level) {
  switch (table_.UpdateLevel(node, level)) {
    case cNodeTable::LevelUpdate::kRefused:
      // Called for its log line alone: the report is dropped whatever it answers.
      CheckNode(node);
      return;
    // A repeat ends here, before the host is written to and before the held command is let go.
    // With 99 stored for a node, a second 99 changes nothing, and a held command goes on waiting
    // for its callback.
    case cNodeTable::LevelUpdate::kSame:
      LogDebug("Unit status received same as last.");
      return;
    case cNodeTable::LevelUpdate::kNew:
      break;
  }
  // Only a debug note: the level is still reported. The 255 that an alarm stands for takes this
  // path.
  if (level > 99) LogDebug("Received a level of greater than 99");
  const auto report = BuildLevelReport(node, level);
  HexDump(report);
  WriteToHost(report.data(), report.size());
  // The host has heard of the level of the held command's own node: it need
  // not wait for the answer before its next command. Another node's report
  // tells nothing about the held command.
  if (held_.Unanswered() && held_.Node() == node) held_.LetGo();
}

void cMeshNetwork::WakeUpAnswer(std::uint8_t node) {
  table_.SetFlag(node, cNodeTable::kListening);
  // When the notification came during a wait of the link, GenSend only keeps this answer and it
  // goes out after that wait. The return value is not used, so a failed write is not noticed here.
  link_.GenSend(WakeUpNoMoreInformationFrame(node));
}

void cMeshNetwork::AssociationLog(const cRxFrame& frame) {
  const auto bytes = frame.Bytes();
  const int node = frame[kCmdNode];
  const int group = frame[kCmdValue];
  // Bytes 10 and 11 stand between the group and the first node at 12, and the checksum ends the
  // frame. One associated node thus makes 14 bytes (0 to 13), and a 13-byte frame lists none.
  if (bytes.size() < 14) {
    LogMessage(Format("Node %d has no associations in group %d", node, group), kLogInfo);
    return;
  }
  LogMessage(Format("Node %d has associations in group %d : ", node, group), kLogInfo);
  for (std::size_t at = 12; frame.Has(at); ++at) LogMessage(Format("Node: %d, ", frame[at]), kLogInfo);
}

void cMeshNetwork::ApplicationCommand(const cRxFrame& frame) {
  if (!Holds(frame, kCmdCommand, "application command")) return;
  // The command's own length must not reach past the frame.
  const std::size_t length = frame[kCmdLength];
  // Class and command need a length of at least 2. A length of 5 needs byte 6 + 5 = 11 to exist; a
  // frame that ends earlier is dropped here, so the rows below can rely on the length.
  if (length < 2 || !frame.Has(kCmdLength + length)) {
    LogMessage(Format("Application command of %zu bytes does not fit its frame, dropped.", length), kLogError);
    return;
  }
  const std::uint8_t node = frame[kCmdNode];
  if (!CheckNode(node)) return;
  const std::uint8_t command = frame[kCmdCommand];
  // Rows that report a level read it from the first value byte.
  auto reportValue = [&](const char* debugText) {
    if (debugText != nullptr) LogDebug(debugText);
    // A command of length 2 is only class and command, so whatever follows at byte 9 is not its
    // value and must not be taken for a level.
    if (!Holds(frame, kCmdValue, "level report") || length < 3) return;
    LevelReport(node, frame[kCmdValue]);
  };
  switch (frame[kCmdClass]) {
    case kClassBasic:
      if (command == kBasicSet) {
        reportValue("Received Basic_Set.");
      } else if (command == kBasicGet) {
        LogDebug("Received Basic_Get.");
      } else if (command == kBasicReport) {
        reportValue(nullptr);
      } else {
        LogDebug("Received screwey COMMAND_CLASS_BASIC.");
      }
      break;
    case kClassControllerReplication:
      LogDebug("Unhandled Command class controller replication.");
      break;
    case kClassSwitchBinary:
      reportValue(nullptr);
      break;
    case kClassSwitchMultilevel:
      if (command == 3) {
        reportValue("Received dimmer status update.");
      } else {
        LogDebug("Received screwey dimmer status update.");
      }
      break;
    case kClassSwitchAll:
      // These commands carry no level of their own, so one is put in for the sending node: 99 for
      // command 4 and 0 for command 5.
      if (command == 4) {
        LevelReport(node, 99);
      } else if (command == 5) {
        LevelReport(node, 0);
      } else {
        LogDebug("Received screwey COMMAND_CLASS_SWITCH_ALL.");
      }
      break;
    case kClassSensorBinary:
      reportValue("Received binary sensor status update.");
      break;
    case kClassClimateControlSchedule:
      LogDebug("Unhandled COMMAND_CLASS_CLIMATE_CONTROL_SCHEDULE.");
      break;
    case kClassAlarm:
      // The alarm's own value bytes are not read: command 5 always counts as level 255. A second
      // alarm is therefore a repeat to LevelReport until another level has been stored for the
      // node.
      if (command == 5) {
        LogDebug("Received COMMAND_CLASS_ALARM.");
        LevelReport(node, 255);
      } else {
        LogDebug("Received screwey COMMAND_CLASS_ALARM.");
      }
      break;
    case kClassWakeUp:
      if (command == kWakeUpNotification) {
        LogDebug("Received WAKE_UP_NOTIFICATION.");
        WakeUpAnswer(node);
      } else if ((frame[kCmdStatus] & 0x04) != 0) {
        LogDebug("Received Broadcast WAKE_UP_NOTIFICATION.");
      } else {
        LogDebug("Received broadcast WAKE_UP_NOTIFICATION.");
      }
      break;
    case kClassAssociation:
      if (command == 3 && Holds(frame, kCmdValue, "association report")) AssociationLog(frame);
      break;
    case kClassMultiCmd:
      LogDebug("Unhandled COMMAND_CLASS_MULTI_CMD.");
      break;
    default:
      LogDebug("Unhandled FUNC_ID_APPLICATION_COMMAND_HANDLER.");
      break;
  }
}

// Callers ask held_.Unanswered() first, because a matching id means something only while a command
// still waits for its answer. That order also keeps the debug line below out of the log when no
// command is waiting.
bool cMeshNetwork::IsTheHeldCommandsCallback(std::uint8_t callbackId) {
  if (callbackId == held_.ExpectedId()) return true;
  // The late callback of a frame the driver already gave up on (its
  // controller's answers came after the next command went out) tells
  // nothing about the held command: answering with it would give the host
  // another command's outcome. The held command waits for its own.
  LogDebug("Did not find matching RID for Node ACK");
  return false;
}

void cMeshNetwork::SendDataCallback(const cRxFrame& frame) {
  if (!Holds(frame, 5, "transmission callback")) return;
  const std::uint8_t callbackId = frame[4];
  // Only the status byte decides: newer controllers append a transmit
  // report after it.
  const std::uint8_t status = frame[5];
  if (status == 0) {
    LogDebug("Packet ACK by the Node");
    if (!held_.Unanswered() || !IsTheHeldCommandsCallback(callbackId)) return;
    RespondToCommand(held_, callbackId, 0);
    // The node took the command: its level is now known, so its own
    // confirmation of the same level is not reported again.
    const auto& packet = held_.Bytes();
    const std::uint8_t node = packet[kHostUnit];
    std::uint8_t level;
    // Only '2', '3' and 'A' settle a level. For '2' it depends on the node's generic type: 63 when
    // that is 0x11 (multilevel), 255 for any other. Every other command leaves the table as it
    // was.
    switch (packet[kHostCommand]) {
      case '2':
        level = table_[node][cNodeTable::kGenericByte] == kGenericSwitchMultilevel ? 63 : 255;
        break;
      case '3': level = 0; break;
      case 'A': level = packet[kHostLevel]; break;
      default: return;
    }
    // Goes to the table directly and not through LevelReport, since the host has just had its
    // answer. If the node then confirms the same level, LevelReport finds kSame; a different level
    // is new and is reported.
    table_.UpdateLevel(node, level);
    return;
  }
  // The node never acknowledged (1), or the controller could not send at
  // all: the radio was busy (3), no route was found (4), or it failed
  // otherwise (2 and anything newer).
  const bool noAck = status == 1;
  LogDebug(noAck ? std::string("Packet was not acked by the Node")
                 : Format("Packet failed to be transmitted, status %d", status));
  if (!held_.Unanswered() || !IsTheHeldCommandsCallback(callbackId)) return;
  // The table is left alone, as a failed transmission does not show what level the node has.
  // Status 1 answers kNodeNoAck; status 3, for example, answers kTransmitFailed.
  RespondToCommand(held_, callbackId, noAck ? kNodeNoAck : kTransmitFailed);
}

void cMeshNetwork::ApplicationUpdate(const cRxFrame& frame) {
  if (!Holds(frame, 4, "application update")) return;
  const std::uint8_t status = frame[4];
  if (status == 0x81) {
    LogDebug("UPDATE_STATE_NODE_INFO_REQ_FAILED received");
    return;
  }
  if (status != 0x84) return;
  if (!Holds(frame, 8, "node information")) return;
  const std::uint8_t node = frame[5];
  const std::uint8_t basic = frame[7];
  // Only slaves and routing slaves go on to the status request; node information from a controller
  // (basic types 1 and 2) ends here without a log line.
  if (basic != kBasicTypeSlave && basic != kBasicTypeRoutingSlave) return;
  const char* text = nullptr;
  switch (frame[8]) {
    case kGenericSwitchBinary: text = "Received UPDATE_STATE_NODE_INFO_RECEIVED Switch Binary"; break;
    case kGenericSwitchMultilevel: text = "Received UPDATE_STATE_NODE_INFO_RECEIVED Switch Multi-level"; break;
    case kGenericPir: text = "Received UPDATE_STATE_NODE_INFO_RECEIVED from PIR"; break;
    case kGenericSwitchRemote: return;
    default:
      LogDebug("Received UPDATE_STATE_NODE_INFO_RECEIVED from unhandled class");
      return;
  }
  LogDebug(text);
  // The level does not come from this frame: the node is asked for it, and its answer arrives
  // later as an application command of its own.
  if (CheckNode(node)) BasicGetStatus(link_, node);
}

// Ends add and remove mode alike, as both callbacks use it. During a wait of the link GenSend only
// keeps the frame, so AddDeleteMode can be false before the controller has been told.
void cMeshNetwork::StopAddMode() {
  LogDebug("Stopping Add Node process");
  link_.GenSend(StopAddRemoveFrame());
  state_.AddDeleteMode = false;
}

void cMeshNetwork::AddNodeCallback(const cRxFrame& frame) {
  if (!Holds(frame, 5, "add node")) return;
  const int node = frame[6];
  switch (frame[5]) {
    case 1:
      LogMessage("Ready to add node -- push button !", kLogInfo);
      break;
    case 2:
      LogMessage("Found node, should discover soon.", kLogInfo);
      break;
    case 3:
      if (!Holds(frame, 6, "add node")) return;
      LogMessage(Format("Adding node ID :  %d", node), kLogInfo);
      // The new node is discovered once add mode has ended.
      state_.getNODEparams = true;
      state_.PingTime = 5;
      if (frame.Has(10) && frame[9] == 0x08 && frame[10] == 0x03) {
        LogMessage("Found Setback schedule thermostat.", kLogInfo);
      }
      break;
    // Here the node goes into the table at once, so its number is checked first. Status 3 above
    // only sets up a later discovery and leaves the table alone.
    case 4:
      if (!Holds(frame, 6, "add node") || !CheckNode(node)) return;
      LogMessage(Format("Added controller, NODE ID : %d", node), kLogInfo);
      state_.nodix = static_cast<std::uint8_t>(node);
      table_.Add(static_cast<std::uint8_t>(node));
      break;
    case 5:
      LogMessage("Add node status protocol done", kLogInfo);
      break;
    case 6:
      LogMessage("Add node status done.", kLogInfo);
      StopAddMode();
      break;
    case 7:
      LogMessage("Add node status failed.", kLogInfo);
      StopAddMode();
      break;
    // An unknown status ends the mode as well, so the controller is not left in add mode by an
    // answer the driver cannot read.
    default:
      LogMessage("Screwey Add Node response", kLogInfo);
      StopAddMode();
      break;
  }
}

void cMeshNetwork::RemoveNodeCallback(const cRxFrame& frame) {
  if (!Holds(frame, 5, "remove node")) return;
  const int node = frame[6];
  switch (frame[5]) {
    case 1:
      LogMessage("Ready to delete node -- push button !", kLogInfo);
      break;
    case 2:
      LogMessage("Found node to delete should discover soon.", kLogInfo);
      break;
    case 3:
      if (!Holds(frame, 6, "remove node") || !CheckNode(node)) return;
      LogMessage(Format("Deleting node ID :  %d", node), kLogInfo);
      state_.nodix = static_cast<std::uint8_t>(node);
      // Once the node is out of the table, queryNextNode no longer finds it among the known nodes.
      table_.Remove(static_cast<std::uint8_t>(node));
      break;
    case 4:
      if (!Holds(frame, 6, "remove node")) return;
      LogMessage(Format("Deleted controller, NODE ID : %d", node), kLogInfo);
      break;
    case 5:
      LogMessage("Delete node process done", kLogInfo);
      break;
    case 6:
      LogMessage("Remove node status done", kLogInfo);
      StopAddMode();
      break;
    case 7:
      LogMessage("Remove node status failed", kLogInfo);
      StopAddMode();
      break;
    default:
      LogDebug("Screwey Remove Node response");
      break;
  }
}

void cMeshNetwork::Response(const cRxFrame& frame) {
  switch (frame.Function()) {
    case kFuncGetInitData:
      InitData(frame);
      break;
    case kFuncStopAddRemove:
      LogDebug("Controller ack for end ADD/DELETE mode.");
      break;
    case kFuncSendData:
      if (!Holds(frame, 4, "send data response")) return;
      // Host commands take their own responses while they are sent; a
      // response here answers a frame the driver sent itself (a wake-up
      // answer, a status request), so a refusal ends no host command.
      if (frame[4] == 0) {
        LogDebug("Packet failed to be transmitted to the RF domain");
      } else if (frame[4] == 1) {
        LogDebug("Packet transmitted to the RF domain");
      }
      break;
    case kFuncMemoryGetId:
      // The four bytes of the home id, 4 to 7, come before the controller's own node id at 8.
      if (!Holds(frame, 8, "memory id") || !CheckNode(frame[8])) return;
      state_.InterfaceNodeID = frame[8];
      break;
    case kFuncNodeProtocolInfo:
      ProtocolInfo(frame);
      break;
    case kFuncGetSucNodeId:
      if (!Holds(frame, 4, "SUC node id")) return;
      if (frame[4] == 0) LogDebug("UNhandled FUNC_ID_ZW_GET_SUC_NODE_ID message");
      break;
    default:
      LogDebug("Unhandled response type.");
      break;
  }
}

// Fills the table from the controller's node map and then starts the protocol walk. A map length
// other than 29 ends it without a log line, and no walk starts.
void cMeshNetwork::InitData(const cRxFrame& frame) {
  if (!Holds(frame, 6, "init data") || frame[6] != kNodeMapLength) return;
  if (!Holds(frame, kNodeMapStart + kNodeMapLength - 1, "init data")) return;
  int node = 1;
  for (std::size_t at = kNodeMapStart; at < kNodeMapStart + kNodeMapLength; ++at) {
    // The lowest bit comes first, and `node` advances with every bit, set or not. Byte 7 bit 0 is
    // node 1, byte 8 bit 2 is node 11, and byte 35 bit 7 is node 29 x 8 = 232.
    for (int bit = 0; bit < 8; ++bit, ++node) {
      if ((frame[at] & (1 << bit)) == 0) continue;
      LogDebug("Adding NODE to matrix.");
      table_.Add(static_cast<std::uint8_t>(node));
      HexDump(table_.Bytes(static_cast<std::uint8_t>(node)));
    }
  }
  state_.gettingNODEparms = true;
  // Node numbers start at 1, so 0 makes the walk begin before the first node. Both fields must be
  // set before queryNextNode, which reads expectNODE and clears the flag when no node is known.
  state_.expectNODE = 0;
  queryNextNode();
}

void cMeshNetwork::ProtocolInfo(const cRxFrame& frame) {
  LogDebug("Received FUNC_ID_ZW_GET_NODE_PROTOCOL_INFO.");
  if (state_.gettingNODEparms) {
    // The response does not name its node. It belongs to the node last asked, which is why only
    // one query may be open at a time.
    const std::uint8_t node = state_.expectNODE;
    if (!Holds(frame, 9, "protocol information")) {
      // The walk goes on: one bad answer must not stop the discovery.
    } else if (frame[8] == 0) {
      LogDebug("Invalid generic class.");
    } else if (IsNodeNumber(node)) {
      table_.SetClasses(node, frame[7], frame[8], frame[9]);
      // Only the top bit of each of these two bytes is used: 0xD3 in byte 4 sets kListening, 0x53
      // does not.
      if ((frame[4] & 0x80) != 0) table_.SetFlag(node, cNodeTable::kListening);
      if ((frame[5] & 0x80) != 0) table_.SetFlag(node, cNodeTable::kSecondCapability);
      if (const char* text = BasicTypeText(frame[7])) LogMessage(Format(text, node), kLogInfo);
      if (const char* text = GenericTypeText(frame[8])) LogMessage(text, kLogInfo);
    }
  }
  // Reached after a short or invalid answer too, so such a node is left without classes while the
  // nodes after it are still asked.
  queryNextNode();
}

// One step of the walk. With nodes 1, 4 and 9 known and expectNODE at 0, successive calls ask 1, 4
// and 9; the next finds 0, which is no node number, and ends the walk.
void cMeshNetwork::queryNextNode() {
  const std::uint8_t next = table_.NextKnownAfter(state_.expectNODE);
  if (next == 0) {
    LogDebug("Found all nodes to query for protocol.");
    state_.gettingNODEparms = false;
    return;
  }
  LogDebug("FOUND next node to query.");
  LogDebug("Requesting next node protocol info.");
  // Set before the request goes out: GenSend waits for the ACK and takes frames meanwhile, and
  // ProtocolInfo must find the right node here whenever the answer is handled.
  state_.expectNODE = next;
  link_.GenSend(NodeProtocolInfoFrame(next));
}

}  // namespace zw
