// meterline end to end: the program against a fake host and a fake meter,
// one body run over each transport (pseudo-terminal and loopback TCP), plus
// the command-line paths that need no meter.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drivers/meterline/tests/meter_packets.h"
#include "tests/support/driver_launch.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"
#include "tests/support/line_device.h"
#include "tests/support/loopback.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

using metertest::ClonePacket;
using metertest::Packet;

const std::string kGreeting = "multimeter 0.0:e2e";
// The tests below choose their values around this: a step from 1.000 to 1.200 stays silent, while
// one to 2.000 is reported.
const std::string kThreshold = "0.5";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Covers the whole run, including packets that an earlier WaitForKey has already matched. Tests
// therefore wait for their last value first and then compare the complete list, which also catches
// reports that should not be there.
std::vector<std::string> ReportedValues(HostPacketStream& stream) {
  std::vector<std::string> values;
  for (const auto& p : stream.Pump()) {
    if (p.IsKeyValue() && p.Key("mcmd") == "SetValue") values.push_back(p.Key("Valu"));
  }
  return values;
}

// Every report, in order, as "value <Valu>" or "unit <DATA>".
std::vector<std::string> Reports(HostPacketStream& stream) {
  // Value and unit reports share one list, so their order relative to each other is checked as
  // well.
  std::vector<std::string> reports;
  for (const auto& p : stream.Pump()) {
    if (!p.IsKeyValue()) continue;
    if (p.Key("mcmd") == "SetValue") reports.push_back("value " + p.Key("Valu"));
    if (p.Key("mcmd") == "SetUnitOfMeasure") reports.push_back("unit " + p.Key("DATA"));
  }
  return reports;
}

// --- command lines without a meter --------------------------------------

TEST(MeterlineCommandLine, NoArgumentEndsWithTheFirstStepMarker) {
  // With no arguments at all the program still ends with exit code 0; the marker it prints is the
  // only sign of how far it came.
  DriverProcess driver({ProgramPath("meterline")});
  EXPECT_EQ(driver.WaitForExit(), 0);
  EXPECT_EQ(driver.Output(), "main loop exception at: 1\n");
}

// Counting the program as position 0, the line stops at 4, the identifier, and the threshold would
// be position 5. The host is connected before the threshold is read, so the connecting line
// arrives, but neither the threshold line nor the ready line does.
TEST(MeterlineCommandLine, MissingThresholdEndsWithTheFourthStepMarker) {
  LaunchedDriver driver;
  ASSERT_TRUE(driver.Start(
      {ProgramPath("meterline"), "/dev/no-such-meter", "127.0.0.1", std::to_string(driver.Host().Port()), "e2e"},
      kGreeting));
  EXPECT_EQ(driver.Process().WaitForExit(), 0);
  EXPECT_EQ(driver.Process().Output(), "main loop exception at: 4\n");
  EXPECT_NE(driver.Process().Errors().find("the command line has no position 5"), std::string::npos)
      << driver.Process().Errors();
  EXPECT_TRUE(driver.ExpectLog("Multimeter PNX connecting...", 2));
  EXPECT_FALSE(driver.Stream().WaitForLog("Multimeter Ready.", 200ms));
  EXPECT_FALSE(driver.Stream().WaitForLog("significant change", 10ms));
}

TEST(MeterlineCommandLine, MissingSerialPortIsLoggedAndTheDriverEnds) {
  struct Row {
    const char* name;
    std::vector<std::string> device_positions;  // position 1 and the end of the line
    std::string missing;
  };
  // For a network meter, position 1 holds only the word "IP", and the address and port come third
  // and second from the end. The log line names position 1, so it says "IP" whichever of the two
  // is unusable.
  const Row rows[] = {
      {"serial port", {"/dev/no-such-meter"}, "/dev/no-such-meter"},
      {"IP without an address", {"IP", "", "4000", "-"}, "IP"},
      {"IP with port 0", {"IP", "127.0.0.1", "0", "-"}, "IP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LaunchedDriver driver;
    std::vector<std::string> line = {ProgramPath("meterline"), row.device_positions[0]};
    for (const auto& p : driver.HostPositions("e2e")) line.push_back(p);
    line.push_back(kThreshold);
    // Adds what follows position 1 behind the threshold; the serial row has nothing there and adds
    // nothing.
    line.insert(line.end(), row.device_positions.begin() + 1, row.device_positions.end());
    ASSERT_TRUE(driver.Start(line, kGreeting));
    EXPECT_TRUE(driver.ExpectLog("Multimeter: significant change is 0.5", 2));
    EXPECT_TRUE(driver.ExpectLog("Multimeter: unable to find a serial port named: " + row.missing, 4));
    // The ready line follows all the same, then the driver ends.
    EXPECT_TRUE(driver.ExpectLog("Multimeter Ready.", 1));
    EXPECT_EQ(driver.Process().WaitForExit(), 0);
  }
}

TEST(MeterlineCommandLine, IpInLowerCaseSelectsTheNetwork) {
  // The meter must be listening before the driver starts, since its port goes onto the driver's
  // command line.
  TcpDevice meter;
  ASSERT_TRUE(meter.IsListening());
  LaunchedDriver driver;
  std::vector<std::string> line = {ProgramPath("meterline"), "ip"};
  for (const auto& p : driver.HostPositions("e2e")) line.push_back(p);
  line.insert(line.end(), {kThreshold, "127.0.0.1", std::to_string(meter.Port()), "-"});
  ASSERT_TRUE(driver.Start(line, kGreeting));
  ASSERT_TRUE(meter.Accept());
  EXPECT_TRUE(driver.ExpectLog("Multimeter Ready.", 1));
  // Sent twice because a single packet is not enough for the driver to trust where packets begin.
  ASSERT_TRUE(meter.Write(Packet(0, "1.234") + Packet(0, "1.234")));
  EXPECT_TRUE(driver.Stream().WaitForKey("SetValue", {{"Valu", "1.234"}}));
}

// --- one body per transport ------------------------------------------------

class MeterlineTest : public ::testing::TestWithParam<Transport> {
 protected:
  // The order matters: the device has to exist before its path or port can go on the command line,
  // and the driver must have opened it and logged its ready line before a test writes bytes. A
  // failed ASSERT here makes GoogleTest skip the test body.
  void SetUp() override {
    device_ = MakeLineDevice(GetParam());
    ASSERT_TRUE(device_->IsReady());
    auto middle = driver_.HostPositions("e2e");
    middle.push_back(kThreshold);
    const auto line = device_->CommandLine(ProgramPath("meterline"), middle, DeviceAt::ThirdAndSecondLast);
    ASSERT_TRUE(driver_.Start(line, kGreeting));
    ASSERT_TRUE(device_->AwaitDriver()) << driver_.Process().Output();
    ASSERT_TRUE(driver_.ExpectLog("Multimeter Ready.", 1));
  }

  HostPacketStream& Stream() { return driver_.Stream(); }

  // Members are destroyed in reverse order, so the meter's end of the line goes before the driver
  // does.
  LaunchedDriver driver_;
  std::unique_ptr<LineDevice> device_;
};

// The transport's name becomes part of the test name, so each has to be unique and consist of
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Transports, MeterlineTest, ::testing::ValuesIn(kLineTransports),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// Both lines were sent before the ready line that SetUp waited for; looking for them afterwards
// still finds them.
TEST_P(MeterlineTest, StartsWithItsThreshold) {
  EXPECT_TRUE(driver_.ExpectLog("Multimeter PNX connecting...", 2));
  EXPECT_TRUE(driver_.ExpectLog("Multimeter: significant change is 0.5", 2));
}

TEST_P(MeterlineTest, ValueAndUnitReachTheHost) {
  // The driver trusts the cut once two packets in a row check.
  ASSERT_TRUE(device_->Write(Packet(9, "01.23") + Packet(9, "01.23")));
  const auto value = Stream().WaitForKey("SetValue", {{"Valu", "01.23"}, {"addr", "A1"}});
  ASSERT_TRUE(value) << Transcript(Stream().Packets());
  EXPECT_EQ(value->kind, 'j');
  EXPECT_EQ(value->problem, "");
  EXPECT_TRUE(Stream().WaitForKey("SetUnitOfMeasure", {{"DATA", "CAP"}, {"addr", "A1"}}))
      << Transcript(Stream().Packets());
}

// 1.200 is only 0.2 from the last reported 1.000 and stays silent. 2.000 serves as the end mark:
// once it has arrived, everything sent before it has been handled and the list is complete.
TEST_P(MeterlineTest, UnchangedValueIsNotReportedAgain) {
  ASSERT_TRUE(device_->Write(Packet(0, "1.000") + Packet(0, "1.000")));
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "1.000"}}));
  ASSERT_TRUE(device_->Write(Packet(0, "1.000") + Packet(0, "1.200")));
  ASSERT_TRUE(device_->Write(Packet(0, "2.000")));
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "2.000"}})) << Transcript(Stream().Packets());
  EXPECT_EQ(ReportedValues(Stream()), (std::vector<std::string>{"1.000", "2.000"}));
}

TEST_P(MeterlineTest, ByteLostOnTheLineIsFollowedByCorrectValues) {
  ASSERT_TRUE(device_->Write(Packet(0, "1.000") + Packet(0, "1.000")));
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "1.000"}}));
  // Drops the mode byte, so the remaining eight bytes plus the first byte of the next packet fill
  // a nine-byte window that is no packet. 2.000 must never be reported.
  const std::string damaged = Packet(0, "2.000").substr(1);
  // Two whole packets follow the damage, enough to find the packet boundary again. The first of
  // them, 3.000, must be reported too and not be used up in the search.
  ASSERT_TRUE(device_->Write(damaged + Packet(0, "3.000") + Packet(0, "4.000")));
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "4.000"}})) << Transcript(Stream().Packets());
  EXPECT_EQ(ReportedValues(Stream()), (std::vector<std::string>{"1.000", "3.000", "4.000"}));
}

TEST_P(MeterlineTest, MeterWithoutCheckBytesIsStillRead) {
  std::string stream;
  // Twelve packets, 108 bytes, all with a ninth byte that differs from the right sum. The last two
  // show another value, so the test passes only if the driver gives up on check bytes early enough
  // to still read them. The stream starts on a packet boundary, which is what makes taking every
  // nine bytes come out right.
  for (int i = 0; i < 12; ++i) stream += ClonePacket(8, i < 10 ? "1.000" : "2.000");
  ASSERT_TRUE(device_->Write(stream));
  EXPECT_TRUE(driver_.ExpectLog(
      "Multimeter: the meter's packets carry no valid check byte; taking every 9 bytes as a packet", 2));
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "2.000"}})) << Transcript(Stream().Packets());
  EXPECT_EQ(ReportedValues(Stream()), (std::vector<std::string>{"1.000", "2.000"}));
  EXPECT_TRUE(Stream().WaitForKey("SetUnitOfMeasure", {{"DATA", "OHM"}}));
}

TEST_P(MeterlineTest, SteadyDisplayJoinedMidPacketIsReadRight) {
  // 0.049 V as the meter sends it, twelve times, the first three bytes
  // missed: a window across two repetitions checks too, as "49 ?" in AC V.
  auto volts = metertest::Lit("V");
  volts.eighth |= 0x01;
  const std::string steady = Packet(0, "0.049", volts);
  std::string stream;
  for (int i = 0; i < 12; ++i) stream += steady;
  // Leaves six bytes of a broken packet and eleven whole ones.
  ASSERT_TRUE(device_->Write(stream.substr(3)));
  // Waits for a unit report of any text, so a wrong cut does not stall the test here but shows up
  // in the full list at the end.
  ASSERT_TRUE(Stream().WaitForKey("SetUnitOfMeasure")) << Transcript(Stream().Packets());
  // A packet of another value behind them shows they have all been read.
  ASSERT_TRUE(device_->Write(Packet(0, "1.000", volts) + Packet(0, "1.000", volts)));
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "1.000"}})) << Transcript(Stream().Packets());
  EXPECT_EQ(Reports(Stream()), (std::vector<std::string>{"value 0.049", "unit DC V", "value 1.000"}));
}

TEST_P(MeterlineTest, NoiseBetweenGoodPacketsReachesTheHostAsNothing) {
  // A fixed seed gives the same noise on every run, since the standard defines the output of
  // mt19937 exactly.
  std::mt19937 random(2);
  std::string noise;
  // 80 bytes are eight windows of nine and eight bytes more, so the packets behind the noise no
  // longer line up with the old cut and the driver has to find it anew.
  for (int i = 0; i < 80; ++i) noise += static_cast<char>(random() & 0xFF);
  ASSERT_TRUE(device_->Write(Packet(0, "1.234") + Packet(0, "1.234") + Packet(0, "1.234") + noise));
  ASSERT_TRUE(device_->Write(Packet(0, "2.000") + Packet(0, "2.000") + Packet(0, "2.000")));
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "2.000"}})) << Transcript(Stream().Packets());
  EXPECT_EQ(Reports(Stream()), (std::vector<std::string>{"value 1.234", "unit DC V", "value 2.000"}));
  // A burst of noise must not be taken for a meter without check bytes, or the driver would start
  // reporting whatever nine bytes come along.
  EXPECT_FALSE(Stream().WaitForLog("no valid check byte", 10ms));
}

TEST_P(MeterlineTest, SignMultiplierAndMaxReachTheHost) {
  using metertest::Lit;
  // The first packet is doubled to settle the cut; the others come once each. Neighbouring values
  // differ by more than 0.5 except for the two 4.700 readings, where only the multiplier changes
  // and so only "unit MOHM" is due. The step from MAX to plain volts brings a new value but no new
  // unit.
  const std::string stream = Packet(0, "1.234", Lit("- V")) + Packet(0, "1.234", Lit("- V")) +
                             Packet(8, "4.700", Lit("k Ohm")) + Packet(8, "4.700", Lit("M Ohm")) +
                             Packet(0, "5.678", Lit("MAX V")) + Packet(0, "9.000", Lit("V"));
  ASSERT_TRUE(device_->Write(stream));
  // The last value comes after every other report.
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "9.000"}})) << Transcript(Stream().Packets());
  EXPECT_EQ(Reports(Stream()), (std::vector<std::string>{"value -1.234", "unit DC V", "value 4.700", "unit kOHM",
                                                         "unit MOHM", "value 5.678", "unit DC V", "value 9.000"}));
}

TEST_P(MeterlineTest, MeterGoingAwayEndsTheDriverWithItsLine) {
  ASSERT_TRUE(device_->Write(Packet(0, "1.000") + Packet(0, "1.000")));
  // Waiting for a report first proves that the driver is already reading, so the loss hits its
  // main loop and not its start-up.
  ASSERT_TRUE(Stream().WaitForKey("SetValue", {{"Valu", "1.000"}}));
  device_->GoAway();
  const auto line = Stream().WaitForLog("system error from Multimeter port: ");
  ASSERT_TRUE(line) << Transcript(Stream().Packets());
  EXPECT_EQ(line->level, 4);
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
}

TEST_P(MeterlineTest, UnitCommandIsAnsweredWithALineOnly) {
  ASSERT_TRUE(driver_.Host().Send(EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1"}, {"PkID", "3"}})));
  EXPECT_TRUE(driver_.ExpectLog("no commands are accepted by the meter. Command ignored", 2));
  // The wait for an answer that must not come also gives stray bytes time to reach the meter
  // before the next check finds none.
  EXPECT_FALSE(Stream().WaitForKey("ACK", {}, 300ms));
  EXPECT_EQ(device_->Received(), "");
}

TEST_P(MeterlineTest, LostHostEndsTheDriver) {
  driver_.Host().CloseClient();
  // Ends with exit code 0 here too. The output is examined only after the exit, when it is
  // complete; the message is looked for there because no host is left to take a log line.
  EXPECT_EQ(driver_.Process().WaitForExit(), 0);
  EXPECT_TRUE(Contains(driver_.Process().Output(), "Quillard Pipe Error")) << driver_.Process().Output();
}

}  // namespace
}  // namespace testsupport
