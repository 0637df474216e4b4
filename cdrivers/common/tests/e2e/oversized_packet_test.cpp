// A host packet longer than the driver takes, over every family of C
// driver (a line driver, the Z-Wave controller driver and a USB driver,
// which share one host link): what the host has sent by then is dropped,
// "Command packet too long" is logged at level 4 and the driver ends with
// status 0 within a second, while the host keeps the link open. Nothing
// behind it (a command, a quit) is carried out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cdrivers/powerusb/tests/fake_cm15.h"
#include "tests/support/driver_end.h"
#include "tests/support/c_host_packets.h"
#include "tests/support/fake_zwave_controller.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/usb/usb_end_to_end.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

class OversizedPacketTest;

struct OversizedRow {
  const char* program;
  const char* tag;
  // Starts the program with its device and waits until it is ready.
  std::function<void(OversizedPacketTest&)> start;
  // What the device received of the host's bytes (none: not looked at).
  std::function<std::string(OversizedPacketTest&)> deviceReceived;
  // A length byte past the driver's longest packet.
  std::size_t oversizedLength;
  // The driver's line for it, tag included.
  std::string tooLongLine;
};

void PrintTo(const OversizedRow& row, std::ostream* os) { *os << row.program; }

class OversizedPacketTest : public ::testing::TestWithParam<OversizedRow>, protected UsbEndToEnd {
 public:
  ~OversizedPacketTest() override {
    Quit();
    if (controller_) controller_->Stop();
  }

  void StartLineDriver(const std::string& program, const std::string& tag, const std::vector<std::string>& own) {
    line_ = MakeLineDevice(Transport::Tcp);
    ASSERT_TRUE(line_->IsReady());
    std::vector<std::string> middle = {"127.0.0.1", std::to_string(host_.Port()), "big"};
    middle.insert(middle.end(), own.begin(), own.end());
    driver_ = std::make_unique<DriverProcess>(line_->CommandLine(ProgramPath(program), middle, DeviceAt::LastTwo));
    ASSERT_TRUE(host_.Accept()) << driver_->Output();
    ASSERT_EQ(host_.ReadGreeting(), "Hello from " + tag + "big");
    ASSERT_TRUE(line_->AwaitDriver());
  }

  void WaitReady(const std::string& tag) {
    ASSERT_TRUE(stream_.WaitForLog(tag + "Ready !", 10s)) << stream_.Transcript();
  }

  void StartLineio() {
    ASSERT_NO_FATAL_FAILURE(StartLineDriver("lineio", "DIY: ", {}));
    ASSERT_NO_FATAL_FAILURE(WaitReady("DIY: "));
  }

  void StartMeshline() {
    ASSERT_NO_FATAL_FAILURE(StartLineDriver("meshline", "zwave: ", {"-"}));
    controller_ = std::make_unique<FakeZWaveController>(*line_);
    controller_->AddNode({.id = 5, .basic = 4, .generic = 0x10, .specific = 1});
    controller_->Start();
    ASSERT_NO_FATAL_FAILURE(WaitReady("zwave: "));
    // The network discovery that follows is over once the node's
    // protocol information has been asked for (again, when a busy machine
    // made the driver resend) and both answers taken.
    ASSERT_TRUE(host_.WaitUntil([&] {
      std::size_t asked = 0;
      for (const auto& frame : controller_->Frames()) asked += frame.size() > 3 && frame[3] == 0x41 ? 1 : 0;
      return asked >= 1 && controller_->AcksReceived() >= 2;
    }, 15s)) << stream_.Transcript() << "\nframes: " << controller_->Frames().size()
             << ", ACKs: " << controller_->AcksReceived();
  }

  void StartPowerusb() {
    cm15_ = std::make_unique<FakeCm15>();
    UsbProgramRow row{};
    row.program = "powerusb";
    row.tag = "CM15: ";
    row.name = "big";
    row.startWrites = {{0x8B}};
    ASSERT_NO_FATAL_FAILURE(PlugAndStart(*cm15_, row));
  }

  std::string LineReceived() { return line_->Received(); }
  std::string Cm15Received() {
    std::string bytes;
    for (const Bytes& write : cm15_->Device().Writes()) bytes.append(write.begin(), write.end());
    return bytes;
  }

  std::unique_ptr<LineDevice> line_;
  std::unique_ptr<FakeZWaveController> controller_;
  std::unique_ptr<FakeCm15> cm15_;
};

const OversizedRow kRows[] = {
    // A raw write of 60 data bytes: its length byte is 71.
    {"lineio", "DIY: ", &OversizedPacketTest::StartLineio, &OversizedPacketTest::LineReceived, 71, "DIY: Command packet too long"},
    {"meshline", "zwave: ", &OversizedPacketTest::StartMeshline, nullptr, 71, "zwave: Command packet too long"},
    // The CM15 takes packets of up to 126 bytes.
    {"powerusb", "CM15: ", &OversizedPacketTest::StartPowerusb, &OversizedPacketTest::Cm15Received, 200,
     "CM15: Command packet too long..."},
};

INSTANTIATE_TEST_SUITE_P(Drivers, OversizedPacketTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.program); });

TEST_P(OversizedPacketTest, IsDroppedLoggedAndEndsTheDriverWithinASecondWhileTheHostStays) {
  const OversizedRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(row.start(*this));
  const std::string before = row.deviceReceived ? row.deviceReceived(*this) : "";
  std::string oversized = EncodeCRawData(std::string(60, 'r'));
  oversized.resize(row.oversizedLength, 'r');
  oversized[1] = static_cast<char>(row.oversizedLength);
  CHostFields on;
  on.command = '2';
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(host_.Send(oversized + EncodeCHostPacket(on) + EncodeCCcm('Q')));

  ExpectHostLinkClosedWithin(host_, *driver_, sent, 1s);
  const auto line = stream_.WaitForLog(row.tooLongLine, 1s);
  ASSERT_TRUE(line.has_value()) << stream_.Transcript();
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(stream_.WaitForLog(std::string(row.tag) + " service function has been asked to quit.", 0ms), std::nullopt);
  for (const CPacket& packet : stream_.Pump()) {
    EXPECT_TRUE(packet.IsLog()) << "not a log: " << packet.raw.size() << " bytes";
  }
  if (row.deviceReceived) {
    EXPECT_EQ(row.deviceReceived(*this), before);
  }
}

}  // namespace
}  // namespace testsupport
