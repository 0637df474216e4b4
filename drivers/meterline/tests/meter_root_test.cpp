// The meter's driver object and the host dispatcher, in this process: a real
// host socket talks to a fake host on loopback, the device port is a
// stand-in, and the meter's bytes are handed to the driver object directly.
#include "drivers/meterline/meter_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/meterline/app.h"
#include "drivers/meterline/globals.h"
#include "drivers/meterline/rows.h"
#include "drivers/meterline/tests/meter_packets.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "tests/support/deadline.h"
#include "tests/support/host_packets.h"
#include "tests/support/in_process_driver.h"

namespace {

using namespace std::chrono_literals;
using metertest::ClonePacket;
using metertest::Packet;
using testsupport::HostPacket;
using testsupport::Transcript;

// Each test gets its own decoder in Globals::gMeterRoot and a recording port. Meter bytes go in
// through Meter().PortDataAvailable, and what the host would read comes back in stream_. Host
// commands take the other way, through HostSends and the dispatcher, and port_ shows what reached
// the device side.
class MeterRootTest : public testsupport::InProcessDriverTest {
 protected:
  MeterRootTest()
      : InProcessDriverTest({meterline::HostRow(), "multimeter 0.0:unit", "Multimeter PNX connecting..."}) {}

  void SetUp() override {
    // AValueThatDidNotMoveIsNotReportedAgain rests on this threshold: its readings are chosen
    // around a step of 0.5.
    Globals::gSignificantChange = 0.5;
    // A fatal failure inside the base SetUp returns only from that function; without the wrapper
    // this one would go on with a half-built fixture.
    ASSERT_NO_FATAL_FAILURE(InProcessDriverTest::SetUp());
    port_ = InstallRecordingPort();
    Globals::gMeterRoot = std::make_unique<cMeterRoot>();
    CommandSupportModule::SetUnitHandler(RefuseUnitCommand);
    CommandSupportModule::SetQuitAction(CloseMeterOnQuit);
  }

  void TearDown() override {
    // The decoder goes before the base fixture takes the rest down. Resetting an already empty
    // pointer does nothing, so a test may have released the decoder itself.
    Globals::gMeterRoot.reset();
    InProcessDriverTest::TearDown();
  }

  // There is no null check, so do not call this once a test has reset Globals::gMeterRoot.
  cMeterRoot& Meter() { return *Globals::gMeterRoot; }

  // Keeps pumping for the whole settle time instead of stopping at the first report, so that a
  // surplus report shows up too. Packets that an earlier WaitForKey found are still in the result.
  std::vector<HostPacket> Reports(std::chrono::milliseconds settle = 100ms) {
    const testsupport::Deadline deadline(settle);
    while (!deadline.Passed()) {
      rt::DoEvents(5);
      stream_.Pump();
    }
    std::vector<HostPacket> reports;
    for (const auto& p : stream_.Packets()) {
      if (p.IsKeyValue()) reports.push_back(p);
    }
    return reports;
  }

  // Set in SetUp and not owned here.
  testsupport::RecordingPort* port_ = nullptr;
};

TEST_F(MeterRootTest, ReadingReachesTheHostAsValueThenUnit) {
  // The cut locks once two packets in a row check.
  Meter().PortDataAvailable(Packet(3, "01.23") + Packet(3, "01.23"));
  const auto value = stream_.WaitForKey("SetValue", {{"Valu", "01.23"}, {"addr", "A1"}});
  ASSERT_TRUE(value) << Transcript(stream_.Packets());
  const auto unit = stream_.WaitForKey("SetUnitOfMeasure", {{"DATA", "DC mA"}, {"addr", "A1"}});
  ASSERT_TRUE(unit) << Transcript(stream_.Packets());
  // Two packets were cut but both show 01.23, so exactly one value and one unit may have come by
  // the end of the settle time.
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u) << Transcript(stream_.Packets());
  EXPECT_EQ(reports[0].Key("mcmd"), "SetValue");
  EXPECT_EQ(reports[1].Key("mcmd"), "SetUnitOfMeasure");
}

TEST_F(MeterRootTest, ReportsAreKeyValuePacketsTheHostReadsByTheirFlags) {
  Meter().PortDataAvailable(Packet(0, "1.234") + Packet(0, "1.234"));
  const auto value = stream_.WaitForKey("SetValue");
  ASSERT_TRUE(value) << Transcript(stream_.Packets());
  EXPECT_EQ(value->kind, 'j');
  EXPECT_EQ(value->kv_flags, testsupport::kKeyValueLittleEndian);
  EXPECT_EQ(value->problem, "");
  // The flags byte says little-endian, and so the value lengths are.
  const size_t at = value->raw.find("Valu");
  // Without this stop, a missing key would make the offset below meaningless.
  ASSERT_NE(at, std::string::npos);
  // The length stands right behind the four letters of the key. "1.234" has five characters, so
  // the bytes are 05 00; big-endian would be 00 05. The explicit count of 2 keeps the zero byte in
  // the expected string.
  EXPECT_EQ(value->raw.substr(at + 4, 2), std::string("\x05\x00", 2));
  EXPECT_EQ(value->Key("Valu"), "1.234");
}

TEST_F(MeterRootTest, AValueThatDidNotMoveIsNotReportedAgain) {
  // The first two packets give the lock and one report of 1.000. 1.250 is only 0.25 away and is
  // held back. 1.500 is 0.25 from the reading before it but 0.5 from the last reported value, so
  // it goes out: the comparison is with the last report, and a change equal to the threshold
  // counts.
  Meter().PortDataAvailable(Packet(0, "1.000") + Packet(0, "1.000") + Packet(0, "1.250") + Packet(0, "1.500"));
  std::vector<std::string> values;
  for (const auto& report : Reports()) {
    if (report.Key("mcmd") == "SetValue") values.push_back(report.Key("Valu"));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"1.000", "1.500"}));
}

TEST_F(MeterRootTest, UnitCommandsAreRefusedWithALineAndNeverAcknowledged) {
  ASSERT_TRUE(HostSends(testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1"}, {"PkID", "4"}}),
                        [&] { return LogsContaining("no commands are accepted") > 0; }));
  const auto line = stream_.WaitForLog("no commands are accepted");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "no commands are accepted by the meter. Command ignored");
  EXPECT_EQ(line->level, 2);
  // Passing means waiting out the full 200 ms, since only time can show that no acknowledgement
  // comes.
  EXPECT_FALSE(stream_.WaitForKey("ACK", {}, 200ms));
  EXPECT_EQ(port_->AllSent(), "");
}

TEST_F(MeterRootTest, RawDataIsExplainedAndNeverSent) {
  // The two counts differ on purpose: the text is shown trimmed as "ab", while the length covers
  // all six characters, three spaces and the carriage return included.
  ASSERT_TRUE(HostSends(testsupport::EncodeCcmRaw("  ab\r "), [&] { return LogsContaining("one way") > 0; }));
  const std::vector<std::pair<std::string, int>> expected = {
      {"raw data is (ab)", 2}, {"len raw data: 6", 2}, {"the meter is one way, no data can be sent to it", 2}};
  std::vector<std::pair<std::string, int>> got;
  for (const auto& p : stream_.Packets()) {
    // The greeting line is left out by its text; every other log line must match in order and
    // level.
    if (p.IsLog() && p.text.find("Multimeter PNX") == std::string::npos) got.emplace_back(p.text, p.level);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(port_->AllSent(), "");
}

TEST_F(MeterRootTest, DebugCommandTogglesTheFlagAtLevelThree) {
  // The dispatcher runs in this process, so the condition can watch the flag itself. Upper case
  // switches it on, lower case off.
  ASSERT_TRUE(HostSends(testsupport::EncodeCcm('D'), [] { return Globals::DebugMode; }));
  ASSERT_TRUE(HostSends(testsupport::EncodeCcm('d'), [] { return !Globals::DebugMode; }));
  const auto on = stream_.WaitForLog("DEBUG MODE ON");
  const auto off = stream_.WaitForLog("DEBUG MODE OFF");
  ASSERT_TRUE(on && off) << Transcript(stream_.Packets());
  EXPECT_EQ(on->level, 3);
  EXPECT_EQ(off->level, 3);
  EXPECT_FALSE(Globals::DebugMode);
}

TEST_F(MeterRootTest, QuitAndPingCloseTheMeterPort) {
  for (char letter : {'Q', 'q', 'P'}) {
    SCOPED_TRACE(letter);
    // DoQuit stays set after a round; left so, the next HostSends condition would hold before its
    // command was handled. The clear count restarts too, so each letter must account for its own
    // one clear.
    Globals::DoQuit = false;
    port_->clears = 0;
    ASSERT_TRUE(HostSends(testsupport::EncodeCcm(letter), [] { return Globals::DoQuit; }));
    const auto line = stream_.WaitForLog("asked to quit");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "The Multimeter pnx has been asked to quit.");
    EXPECT_EQ(line->level, 2);
    EXPECT_EQ(port_->clears, 1);
  }
}

TEST_F(MeterRootTest, QuitBeforeTheDecoderExistsOnlyLogsAndQuits) {
  // A quit can come before there is a decoder. The recording port is still installed, so a clear
  // count of zero shows that the quit action leaves the port alone when the decoder is absent.
  Globals::gMeterRoot.reset();
  ASSERT_TRUE(HostSends(testsupport::EncodeCcm('Q'), [] { return Globals::DoQuit; }));
  EXPECT_TRUE(stream_.WaitForLog("The Multimeter pnx has been asked to quit."));
  EXPECT_EQ(port_->clears, 0);
}

TEST_F(MeterRootTest, LostBoundaryIsLoggedOncePerBurstInDebugModeOnly) {
  const std::string a = Packet(0, "1.000"), b = Packet(0, "2.000"), c = Packet(0, "3.000");
  // The first pair locks the cut, the packet without its first byte leaves eight bytes that fit no
  // boundary, and the last pair lets it lock again. That makes one burst.
  const std::string faulty = a + a + b.substr(1) + c + c;
  const std::string kLine = "Multimeter: bytes do not form a meter packet, looking for the next packet";

  Meter().PortDataAvailable(faulty);
  ASSERT_TRUE(stream_.WaitForKey("SetValue", {{"Valu", "3.000"}})) << Transcript(stream_.Packets());
  EXPECT_EQ(LogsContaining(kLine), 0u);

  Globals::DebugMode = true;
  // The same decoder gets the same bytes, so the debug flag is the only setting changed between
  // the two halves.
  Meter().PortDataAvailable(faulty);
  ASSERT_TRUE(stream_.WaitForKey("SetValue", {{"Valu", "3.000"}})) << Transcript(stream_.Packets());
  const auto line = stream_.WaitForLog(kLine);
  ASSERT_TRUE(line) << Transcript(stream_.Packets());
  EXPECT_EQ(line->level, 4);
  // The count covers the whole test: none from the first feed and one from the second.
  EXPECT_EQ(LogsContaining(kLine), 1u);
}

TEST_F(MeterRootTest, MeterWithoutCheckBytesIsReadAfterOneLine) {
  std::string stream;
  // The packets that prove the check bytes are missing are lost, so 1.000 is repeated ten times to
  // leave some for reporting after the fall-back.
  for (int i = 0; i < 12; ++i) stream += ClonePacket(0, i < 10 ? "1.000" : "2.000");
  Meter().PortDataAvailable(stream);
  const auto line = stream_.WaitForLog("no valid check byte");
  ASSERT_TRUE(line) << Transcript(stream_.Packets());
  EXPECT_EQ(line->text, "Multimeter: the meter's packets carry no valid check byte; taking every 9 bytes as a packet");
  EXPECT_EQ(line->level, 2);
  EXPECT_TRUE(stream_.WaitForKey("SetValue", {{"Valu", "1.000"}}));
  EXPECT_TRUE(stream_.WaitForKey("SetValue", {{"Valu", "2.000"}}));
  Meter().PortDataAvailable(stream);
  // Called only for its pumping, so that a second explanation would have arrived before the count.
  Reports();
  EXPECT_EQ(LogsContaining("no valid check byte"), 1u);
}

TEST_F(MeterRootTest, PortErrorIsLoggedAndEndsTheDriver) {
  // The empty text leaves two spaces before the code in the logged line. DoQuit is set within the
  // call itself, before the event loop runs again.
  Meter().PortError("", 5);
  EXPECT_TRUE(Globals::DoQuit);
  const auto line = stream_.WaitForLog("system error from Multimeter port");
  ASSERT_TRUE(line) << Transcript(stream_.Packets());
  EXPECT_EQ(line->text, "system error from Multimeter port:  5");
  EXPECT_EQ(line->level, 4);
}

}  // namespace
