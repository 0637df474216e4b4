// A framework driver's object and the host dispatcher in this process, with
// a real device port (a pseudo-terminal, or TCP to a loopback device with a
// small receive buffer) whose write stall is shortened, for the check that
// a device that stops reading gets, once it reads again, only whole lines,
// among them every line of a command the host had acknowledged.
// A driver's test derives a fixture, makes its driver object in SetUp and
// instantiates it over kLineTransports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "ports/abstract_port.h"
#include "ports/device_port.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/port_profile.h"
#include "ports/serial_port_abstractor.h"
#include "tests/support/deadline.h"
#include "tests/support/host_packets.h"
#include "tests/support/in_process_driver.h"
#include "tests/support/line_device.h"

namespace testsupport {

// The ways to the device a driver's table covers behind the host's commands.
enum class WritePathKind { CommandLine, RawData, DebugToggle, DriverLine };

inline const char* NameOf(WritePathKind kind) {
  switch (kind) {
    case WritePathKind::CommandLine:
      return "CommandLine";
    case WritePathKind::RawData:
      return "RawData";
    case WritePathKind::DebugToggle:
      return "DebugToggle";
    case WritePathKind::DriverLine:
      return "DriverLine";
  }
  return "";
}

// Names a case of testing::Combine(transports, write paths).
inline std::string StallCaseName(const testing::TestParamInfo<std::tuple<Transport, WritePathKind>>& info) {
  return std::string(NameOf(std::get<0>(info.param))) + NameOf(std::get<1>(info.param));
}

class StalledDeviceDriverTest : public InProcessDriverTest,
                                public testing::WithParamInterface<std::tuple<Transport, WritePathKind>> {
 protected:
  static constexpr int kStallMs = 300;
  static constexpr int kDeviceReceiveBuffer = 4096;

  StalledDeviceDriverTest(DriverHost host, const ports::PortProfile& port_row)
      : InProcessDriverTest(std::move(host)), port_row_(port_row) {}

  // Opens the real port with the row's settings and a short stall; the
  // deriving SetUp then makes its driver object and hands it to Port().
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InProcessDriverTest::SetUp());
    device_ = MakeLineDevice(Link(), kDeviceReceiveBuffer);
    ASSERT_TRUE(device_->IsReady());
    ports::PortProfile row = port_row_;
    row.serial.write.stallMs = kStallMs;
    row.network.write.stallMs = kStallMs;
    // The system holds little of a TCP link's lines, as a pseudo-terminal
    // does, so that the stall falls among the host's commands.
    row.network.write.systemBufferBytes = 4096;
    if (Link() == Transport::Pty) {
      Globals::gAbstractedPort = std::make_unique<cSerialPortAbstractor>(device_->FirstArgument(), row.serial);
    } else {
      const auto last = device_->LastArguments(DeviceAt::LastTwo);
      Globals::gAbstractedPort = std::make_unique<cIPStreamAbstractor>(last.at(0), std::stoi(last.at(1)), row.network);
    }
    ASSERT_TRUE(Globals::gAbstractedPort->PortOpen());
    ASSERT_TRUE(device_->AwaitDriver());
    CommandSupportModule::SetDeviceSender(Globals::SendToDevicePortThen);
  }

  // One host command that makes a device line, and its acknowledgement's
  // packet id (empty: the driver acknowledges none).
  struct Command {
    std::string packet;
    std::string line;
    std::string id;
  };
  // One more way to the device behind the commands (raw data, the debug
  // toggle, a line of the driver's own): `send` hands it over, `line` is
  // what the device gets of it.
  struct WritePath {
    std::function<void()> send;
    std::string line;
    // Other whole lines it may give on the way (the toggle's other state).
    std::vector<std::string> otherLines{};
  };

  Transport Link() const { return std::get<0>(GetParam()); }
  WritePathKind PathKind() const { return std::get<1>(GetParam()); }

  // The ways every driver that writes has, from the host.
  WritePath HostPath(WritePathKind kind) {
    switch (kind) {
      case WritePathKind::RawData:
        return {[this] { host_.Send(EncodeCcmRaw("7=on\r")); }, "7=on\r"};
      case WritePathKind::DebugToggle:
        return {[this] { host_.Send(EncodeCcm('D')); }, "debug=on\r", {"debug=off\r"}};
      default:
        ADD_FAILURE() << "no host path for " << NameOf(kind);
        return {[] {}, ""};
    }
  }

  // The device stops reading; the host sends `commands` in one write, then
  // `path`; the port refuses what the device took nothing of for the stall
  // time, `path` among it. The device reads again and `path` is used until its line arrives.
  // Then the device has got only whole lines it was sent, every line of an
  // acknowledged command among them, in the host's order, and every command
  // acknowledged is acknowledged once, in the host's order.
  void ExpectOnlyWholeLinesOnceTheDeviceReadsAgain(const std::vector<Command>& commands, const WritePath& path) {
    device_->StopReading();
    std::string packets;
    for (const auto& command : commands) packets += command.packet;
    ASSERT_TRUE(HostSends(packets, [&] { return LogsContaining(" write refused: ") > 0; }))
        << Transcript(stream_.Packets());
    // The way under test meets the stall too: refused at once, before the
    // device reads again.
    const size_t refusedBefore = LogsContaining(" write refused: ");
    path.send();
    for (const Deadline refused(std::chrono::seconds(5)); LogsContaining(" write refused: ") == refusedBefore;) {
      ASSERT_FALSE(refused.Passed()) << "the way under test was not refused during the stall";
      rt::DoEvents(5);
    }
    ASSERT_TRUE(device_->ResumeReading());
    const Deadline deadline(std::chrono::seconds(5));
    while (device_->Received().find(path.line) == std::string::npos) {
      ASSERT_FALSE(deadline.Passed()) << device_->Received().size() << " bytes received";
      path.send();
      rt::DoEvents(20);
    }
    // The acknowledgements went out before the line behind them did; this
    // gives them time to reach the host.
    for (const Deadline settle(std::chrono::milliseconds(100)); !settle.Passed();) {
      rt::DoEvents(10);
      stream_.Pump();
    }

    if (PathKind() == WritePathKind::DebugToggle) {
      // A switch refused during the stall changed nothing: the device
      // hears "on" first, and the flag is what it heard last.
      const std::string heard = device_->Received();
      const size_t firstOn = heard.find("debug=on\r");
      const size_t firstOff = heard.find("debug=off\r");
      EXPECT_TRUE(firstOff == std::string::npos || firstOn < firstOff)
          << "the device heard debug=off first: a refused debug=on switched the flag";
      const size_t lastOn = heard.rfind("debug=on\r");
      const size_t lastOff = heard.rfind("debug=off\r");
      const bool deviceOn = lastOff == std::string::npos || (lastOn != std::string::npos && lastOn > lastOff);
      EXPECT_EQ(Globals::DebugMode, deviceOn) << "the flag differs from what the device heard last";
    }

    // The acknowledgements of the commands (not of the way under test).
    std::vector<std::string> acknowledged;
    for (const auto& packet : stream_.Packets()) {
      const std::string id = packet.Key("PkID");
      const bool of_a_command = std::any_of(commands.begin(), commands.end(), [&](const Command& c) { return c.id == id; });
      if (packet.Key("mcmd") == "ACK" && of_a_command) acknowledged.push_back(id);
    }
    // Every line the device got is one it was sent whole.
    std::vector<std::string> whole = path.otherLines;
    whole.push_back(path.line);
    for (const auto& command : commands) whole.push_back(command.line);
    const std::string received = device_->Received();
    size_t start = 0;
    for (size_t end = received.find('\r'); end != std::string::npos; end = received.find('\r', start)) {
      const std::string line = received.substr(start, end + 1 - start);
      EXPECT_NE(std::find(whole.begin(), whole.end(), line), whole.end())
          << "a line never sent: " << Printable(line.substr(0, 40));
      start = end + 1;
    }
    EXPECT_EQ(start, received.size()) << "a cut line at the end";
    // Every acknowledged command's line arrived, in the host's order.
    size_t at = 0;
    size_t next_command = 0;
    for (const auto& id : acknowledged) {
      while (next_command < commands.size() && commands[next_command].id != id) ++next_command;
      ASSERT_LT(next_command, commands.size()) << "acknowledged out of order or twice: " << id;
      at = received.find(commands[next_command].line, at);
      ASSERT_NE(at, std::string::npos) << "acknowledged, never received: " << id;
      at += commands[next_command].line.size();
      ++next_command;
    }
    EXPECT_LT(acknowledged.size(), commands.size()) << "the stall refused nothing";
  }

  LineDevice& Device() { return *device_; }
  iAbstractPort& Port() { return *Globals::gAbstractedPort; }

 private:
  ports::PortProfile port_row_;
  std::unique_ptr<LineDevice> device_;
};

}  // namespace testsupport
