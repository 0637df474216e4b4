// The driver's protocol objects wired together in-process, over a socket
// pair to the controller and a HostCapture for the host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "cdrivers/meshline/held_packet.h"
#include "cdrivers/meshline/host_commands.h"
#include "cdrivers/meshline/mesh_state.h"
#include "cdrivers/meshline/meshline_profile.h"
#include "cdrivers/meshline/node_table.h"
#include "cdrivers/meshline/tests/link_fixture.h"
#include "cdrivers/meshline/zw_reports.h"

namespace zwtest {

inline const DriverProfile& TestProfile() { return kMeshlineProfile; }

class MeshFixture : public ::testing::Test {
 protected:
  MeshFixture() : host_(TestProfile()) {
    link_.SetDescriptor(controller_.DriverDescriptor());
    link_.SetAckTimeout(std::chrono::milliseconds(50));
    // Retransmissions keep their rhythm on a shorter scale: an ACK wait of
    // 50 ms, pauses of 5 ms + n x 10 ms.
    link_.SetRetransmitTiming(std::chrono::milliseconds(50), std::chrono::milliseconds(5),
                              std::chrono::milliseconds(10));
    link_.SetFrameHandler([this](std::span<const std::uint8_t> frame) { network_.parseZWMsg(frame); });
    PCT.debugMode = 1;
    PCT.monitorMode = 0;
  }

  // A frame from the controller, given from SOF to its last data byte.
  void FromController(const std::string& hex) {
    const auto bytes = Frame(hex);
    link_.Input(bytes);
  }
  // The log texts (tag cut off) that reached the host since the last call.
  std::vector<std::pair<int, std::string>> Logs() {
    Pump();
    return std::exchange(logs_, {});
  }
  // The other packets that reached the host since the last call, as hex
  // joined by " | ".
  std::string HostPackets() {
    Pump();
    return std::exchange(packets_, {});
  }

  HostCapture host_;
  ControllerEnd controller_;
  zw::cZWLink link_;
  zw::cNodeTable table_;
  zw::cHeldPacket held_;
  zw::MeshState state_;
  zw::cMeshNetwork network_{link_, table_, held_, state_};
  zw::cMeshCommands commands_{link_, table_, held_, state_};

 private:
  void Pump() {
    received_ += host_.Take();
    std::size_t at = 0;
    while (at + 2 <= received_.size()) {
      const std::size_t length = static_cast<unsigned char>(received_[at + 1]);
      if (length < 2 || at + length > received_.size()) break;
      const std::string packet = received_.substr(at, length);
      if (packet[0] == 'L') {
        std::string text = packet.substr(3);
        if (text.rfind("zwave: ", 0) == 0) text = text.substr(7);
        logs_.emplace_back(static_cast<unsigned char>(packet[2]), text);
      } else {
        packets_ += (packets_.empty() ? "" : " | ") + AsHex(packet);
      }
      at += length;
    }
    received_.erase(0, at);
  }

  std::string received_;
  std::vector<std::pair<int, std::string>> logs_;
  std::string packets_;
};

// The level report the driver writes for a node: the node in the house
// byte, no unit, blank parameters, transaction id and code 0.
inline std::string Report(int command, int node, int level) {
  testsupport::CHostFields fields = WithInterface(
      UnitFields(static_cast<char>(command), static_cast<char>(node), 0, 0x80, static_cast<std::uint8_t>(level)), 'Z',
      'x');
  fields = WithParams(fields, ' ', ' ');
  fields.transaction = 0;
  fields.code = 0;
  return AsHex(testsupport::EncodeCHostPacket(fields, 'Z'));
}

}  // namespace zwtest
