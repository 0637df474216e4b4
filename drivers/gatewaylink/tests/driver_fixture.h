// Runs the controller driver's classes in the test process against a fake
// host: the host socket is connected to a FakeHost, a controller object is
// made, and a test captures the packets that one step sends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "drivers/gatewaylink/globals.h"
#include "drivers/gatewaylink/host_row.h"
#include "drivers/gatewaylink/tests/packet_summary.h"
#include "drivers/gatewaylink/vera.h"
#include "drivers/gatewaylink/vera_device.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "tests/support/deadline.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"

namespace gatewaylink_test {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostlink::InstallProfile(gatewaylink::HostRow());
    Globals::DoQuit = false;
    Globals::DebugMode = false;
    ASSERT_TRUE(host_.IsListening());
    QuillardSupport::OpenQuillardConnection("127.0.0.1", host_.Port(), "7");
    ASSERT_TRUE(host_.Accept());
    ASSERT_TRUE(QuillardSupport::WaitForQuillardConnection(5));
    ASSERT_FALSE(host_.ReadGreeting().empty());
    MakeController("");
    // Most tests look at devices and scenes, not at the lines the first
    // reply logs once; the poll-result tests set it back.
    Globals::gVera->firstPoll = false;
  }

  void TearDown() override {
    Globals::gVera.reset();
    QuillardSupport::QuillardSocket.reset();
    Globals::DebugMode = false;
  }

  // Replaces the controller object; what it logs while being made is kept
  // in constructionPackets_.
  void MakeController(const std::string& encodedUserData) {
    constructionPackets_ = Capture([&] {
      Globals::gVera.reset();
      Globals::gVera = std::make_unique<cVera>(encodedUserData);
    });
  }

  // Runs `step` and answers the packets the driver sent during it, in order.
  // A marker log line after the step shows that everything has arrived.
  Packets Capture(const std::function<void()>& step) {
    stream_.Pump();
    const size_t first = stream_.Packets().size();
    step();
    const std::string marker = "--- end of step " + std::to_string(++steps_) + " ---";
    Globals::writelog(marker, 1);
    const testsupport::Deadline deadline(std::chrono::seconds(5));
    for (;;) {
      if (QuillardSupport::QuillardSocket) QuillardSupport::QuillardSocket->Poll();
      const auto& packets = stream_.Pump();
      for (size_t i = first; i < packets.size(); ++i) {
        if (packets[i].IsLog() && packets[i].text == marker) return Packets(packets.begin() + first, packets.begin() + i);
      }
      if (deadline.Passed()) {
        ADD_FAILURE() << "the host did not receive the step's packets; stream error: " << stream_.Error();
        return Packets(packets.begin() + first, packets.end());
      }
      host_.WaitUntil([] { return false; }, std::chrono::milliseconds(5));
    }
  }

  // Runs the event loop until `done` holds; false after `limit`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const testsupport::Deadline deadline(limit);
    while (!done()) {
      if (deadline.Passed()) return false;
      rt::DoEvents(10);
    }
    return true;
  }

  // Whether the host has received the acknowledgement of packet `id`.
  bool AckReceived(const std::string& id) {
    for (const auto& packet : stream_.Pump()) {
      if (packet.Key("mcmd") == "ACK" && packet.Key("PkID") == id) return true;
    }
    return false;
  }

  // Hands one poll reply to the controller object.
  Packets Poll(const nlohmann::json& reply) {
    return Capture([&] { Globals::gVera->ReceivedPollingJSON(reply); });
  }
  Packets PollDevices(const nlohmann::json& devices) {
    return Poll(nlohmann::json{{"devices", devices}});
  }

  // A registered device.
  cVeraDevice& Device(int id) {
    const auto found = Globals::gVera->VeraDevicesByID.find(id);
    if (found == Globals::gVera->VeraDevicesByID.end()) throw std::out_of_range("no device " + std::to_string(id));
    return *found->second;
  }

  testsupport::FakeHost host_;
  testsupport::HostPacketStream stream_{host_};
  Packets constructionPackets_;
  int steps_ = 0;
};

}  // namespace gatewaylink_test
