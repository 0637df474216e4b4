// What the driver does with every good frame the controller sends: level
// reports of nodes go to the host, transmission callbacks answer the held
// host command, wake-up notifications are answered, the network discovery
// fills the node table, add and remove modes are followed, and anything
// else is logged.
#pragma once

#include <cstdint>
#include <span>

#include "cdrivers/meshline/held_packet.h"
#include "cdrivers/meshline/mesh_state.h"
#include "cdrivers/meshline/node_table.h"
#include "cdrivers/meshline/zw_frame.h"
#include "cdrivers/meshline/zw_link.h"

namespace zw {

class cMeshNetwork {
 public:
  cMeshNetwork(cZWLink& link, cNodeTable& table, cHeldPacket& held, MeshState& state)
      : link_(link), table_(table), held_(held), state_(state) {}

  // Acts on one good frame (SOF to checksum).
  void parseZWMsg(std::span<const std::uint8_t> bytes);

  // Asks for the protocol information of the next known node, or ends the
  // discovery when none is left.
  void queryNextNode();
  // Ends the controller's add or remove mode.
  void StopAddMode();

 private:
  void Request(const cRxFrame& frame);
  void Response(const cRxFrame& frame);
  void ApplicationCommand(const cRxFrame& frame);
  void SendDataCallback(const cRxFrame& frame);
  // The callback carries the held command's id (logged when it does not).
  bool IsTheHeldCommandsCallback(std::uint8_t callbackId);
  void ApplicationUpdate(const cRxFrame& frame);
  void AddNodeCallback(const cRxFrame& frame);
  void RemoveNodeCallback(const cRxFrame& frame);
  void InitData(const cRxFrame& frame);
  void ProtocolInfo(const cRxFrame& frame);

  // A level change of a node goes to the host (when it is new).
  void LevelReport(std::uint8_t node, std::uint8_t level);
  void WakeUpAnswer(std::uint8_t node);
  void AssociationLog(const cRxFrame& frame);
  // The frame holds bytes up to `index`; otherwise it is logged as short.
  bool Holds(const cRxFrame& frame, std::size_t index, const char* what);
  // `node` is a node number; otherwise it is refused with a line.
  bool CheckNode(int node);

  cZWLink& link_;
  cNodeTable& table_;
  cHeldPacket& held_;
  MeshState& state_;
};

}  // namespace zw
