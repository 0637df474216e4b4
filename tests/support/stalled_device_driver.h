// A framework driver's object and the host dispatcher in this process, with
// a real device port (a pseudo-terminal, or TCP to a loopback device with a
// small receive buffer) whose write stall is shortened, for the check that
// a command the device takes nothing of is given up without an
// acknowledgement and that the next one is answered once the device reads.
// A driver's test derives a fixture, makes its driver object in SetUp and
// instantiates it over kLineTransports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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

class StalledDeviceDriverTest : public InProcessDriverTest, public testing::WithParamInterface<Transport> {
 protected:
  static constexpr int kStallMs = 300;
  static constexpr int kDeviceReceiveBuffer = 4096;

  StalledDeviceDriverTest(DriverHost host, const ports::PortProfile& port_row)
      : InProcessDriverTest(std::move(host)), port_row_(port_row) {}

  // Opens the real port with the row's settings and a short stall; the
  // deriving SetUp then makes its driver object and hands it to Port().
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InProcessDriverTest::SetUp());
    device_ = MakeLineDevice(GetParam(), kDeviceReceiveBuffer);
    ASSERT_TRUE(device_->IsReady());
    ports::PortProfile row = port_row_;
    row.serial.write.stallMs = kStallMs;
    row.network.write.stallMs = kStallMs;
    if (GetParam() == Transport::Pty) {
      Globals::gAbstractedPort = std::make_unique<cSerialPortAbstractor>(device_->FirstArgument(), row.serial);
    } else {
      const auto last = device_->LastArguments(DeviceAt::LastTwo);
      Globals::gAbstractedPort = std::make_unique<cIPStreamAbstractor>(last.at(0), std::stoi(last.at(1)), row.network);
    }
    ASSERT_TRUE(Globals::gAbstractedPort->PortOpen());
    ASSERT_TRUE(device_->AwaitDriver());
    CommandSupportModule::SetDeviceSender(Globals::SendToDevicePort);
  }

  // A command carried by `jam` (packet id 41) that the device takes nothing
  // of is given up with the port's line and no acknowledgement; once the
  // device reads again, `next(id)` (a command whose line is `nextLine`) is
  // acknowledged and its line reaches the device, as soon as the device has
  // taken what it still held of the given-up one.
  void ExpectGivenUpThenAnsweredOnceTheDeviceReads(const std::string& jam,
                                                   const std::function<std::string(const std::string& id)>& next,
                                                   const std::string& nextLine) {
    device_->StopReading();
    ASSERT_TRUE(HostSends(jam, [&] { return LogsContaining(" write given up: ") > 0; }))
        << Transcript(stream_.Packets());
    EXPECT_TRUE(stream_.WaitForLog("error handling command"));
    EXPECT_FALSE(stream_.WaitForKey("ACK", {{"PkID", "41"}}, std::chrono::milliseconds(100)));

    ASSERT_TRUE(device_->ResumeReading());
    bool acknowledged = false;
    const Deadline deadline(std::chrono::seconds(5));
    for (int id = 42; !acknowledged && !deadline.Passed(); ++id) {
      const std::string pkid = std::to_string(id);
      const size_t refusals = LogsContaining("error handling command");
      ASSERT_TRUE(HostSends(next(pkid), [&] {
        acknowledged = stream_.WaitForKey("ACK", {{"PkID", pkid}}, std::chrono::milliseconds(0)).has_value();
        return acknowledged || LogsContaining("error handling command") > refusals;
      })) << Transcript(stream_.Packets());
    }
    EXPECT_TRUE(acknowledged) << Transcript(stream_.Packets());
    EXPECT_TRUE(device_->WaitForReceived([&](const std::string& got) {
      return got.size() >= nextLine.size() && got.compare(got.size() - nextLine.size(), nextLine.size(), nextLine) == 0;
    })) << device_->Received().size() << " bytes";
  }

  LineDevice& Device() { return *device_; }
  iAbstractPort& Port() { return *Globals::gAbstractedPort; }

 private:
  ports::PortProfile port_row_;
  std::unique_ptr<LineDevice> device_;
};

}  // namespace testsupport
