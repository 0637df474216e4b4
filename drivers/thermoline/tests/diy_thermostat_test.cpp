// The thermostat's driver object and the host dispatcher, in this process:
// a real host socket talks to a fake host on loopback, and the device port
// is a stand-in that records what the driver sends.
#include "drivers/thermoline/diy_thermostat.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/thermoline/app.h"
#include "drivers/thermoline/globals.h"
#include "drivers/thermoline/rows.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/line_reader.h"
#include "tests/support/host_packets.h"
#include "tests/support/in_process_driver.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HostPacket;
using testsupport::Transcript;

// Gives each test a new thermostat object between a recording device port and the fake host. The
// unit handler is the one the application installs, so packets sent by the host take the same way
// through the dispatcher as in the running driver.
class ThermostatTest : public testsupport::InProcessDriverTest {
 protected:
  ThermostatTest() : InProcessDriverTest({thermoline::HostRow(), "qtherm:unit", "QTherm PNX connecting..."}) {}

  void SetUp() override {
    // A fatal failure inside the base SetUp only leaves that function. The wrapper makes it end
    // this one too, so nothing is built on a half-made connection.
    ASSERT_NO_FATAL_FAILURE(InProcessDriverTest::SetUp());
    port_ = InstallRecordingPort();
    Globals::gDIYTherm = std::make_unique<cDIYThermostat>();
    CommandSupportModule::SetUnitHandler(HandUnitCommandToThermostat);
  }

  // Undoes SetUp in reverse: the thermostat goes before the base fixture takes down its own part.
  void TearDown() override {
    Globals::gDIYTherm.reset();
    InProcessDriverTest::TearDown();
  }

  // Needs the object made in SetUp, so it must not be called once a test has reset
  // Globals::gDIYTherm.
  cDIYThermostat& Thermostat() { return *Globals::gDIYTherm; }

  // Not owned here; it is the port InstallRecordingPort put in place, kept to read what was sent
  // and to set its hooks.
  testsupport::RecordingPort* port_ = nullptr;
};

// Follows device lines through to the packets the host receives. The cases pin down that names
// match in any case, that "state" is reported as "status", that blanks in a value survive (" 7 "),
// and that a fan mode other than "auto" counts as ON.
TEST_F(ThermostatTest, KnownNamesBecomeReports) {
  struct Case {
    std::string line;
    std::string mcmd;
    // Keys the report must carry; it carries "Valu" only when listed.
    std::map<std::string, std::string> keys;
  };
  const Case cases[] = {
      {"temp=21.5", "SetValue", {{"Valu", "21.5"}, {"UpDt", "True"}, {"addr", "temp"}}},
      {"TEMP=20", "SetValue", {{"Valu", "20"}, {"addr", "temp"}}},
      {"humi=40", "SetValue", {{"Valu", "40"}, {"addr", "humi"}}},
      {"heat=68", "SetValue", {{"Valu", "68"}, {"addr", "heat"}}},
      {"cool=76", "SetValue", {{"Valu", "76"}, {"addr", "cool"}}},
      {"mode=heat", "SetValue", {{"Valu", "heat"}, {"addr", "mode"}}},
      {"state=heating", "SetValue", {{"Valu", "heating"}, {"addr", "status"}}},
      {"Status=heating", "SetValue", {{"Valu", "heating"}, {"addr", "status"}}},
      {"memory=1520", "SetValue", {{"Valu", "1520"}, {"addr", "memory"}}},
      {"interval=30", "SetValue", {{"Valu", "30"}, {"addr", "interval"}}},
      {"temp= 7 ", "SetValue", {{"Valu", " 7 "}, {"addr", "temp"}}},
      {"fanmode=AUTO", "OFF", {{"UpDt", "True"}, {"addr", "fan"}}},
      {"fanmode=on", "ON", {{"UpDt", "True"}, {"addr", "fan"}}},
      {"fanmode=circulate", "ON", {{"addr", "fan"}}},
  };
  for (const auto& c : cases) {
    Thermostat().PortDataAvailable(c.line + "\r");
    const auto packet = NextPacket();
    // Fatal, because the lines below dereference the packet.
    ASSERT_TRUE(packet) << c.line;
    ASSERT_TRUE(packet->IsKeyValue()) << c.line << ": " << testsupport::Describe(*packet);
    EXPECT_EQ(packet->Key("mcmd"), c.mcmd) << c.line;
    for (const auto& [key, value] : c.keys) EXPECT_EQ(packet->Key(key), value) << c.line << " " << key;
    // Checked in both directions: a fan report that carried a "Valu" would fail, just as a reading
    // without one would.
    EXPECT_EQ(packet->HasKey("Valu"), c.keys.count("Valu") == 1) << c.line;
  }
  EXPECT_TRUE(port_->sent.empty()) << "nothing the device reports is answered";
}

// The split takes blanks as they are, so "temp = 20" has the name "temp " and matches no known
// name. In "note=a=b" the value ends at the second equals sign. Lines with an empty value, the
// empty line among them, are logged at level 4 and the others at level 2.
TEST_F(ThermostatTest, OtherLinesBecomeLogLines) {
  struct Case {
    std::string line;
    std::string log;
    int level;
  };
  const Case cases[] = {
      {"log=hello", "qTherm: hello", 2},
      {"temp = 20", "name=(temp ) value=( 20)", 2},
      {"note=a=b", "name=(note) value=(a)", 2},
      {"temp=", "temp", 4},
      {"", "", 4},
  };
  for (const auto& c : cases) {
    Thermostat().PortDataAvailable(c.line + "\r");
    const auto packet = NextPacket();
    ASSERT_TRUE(packet) << c.line;
    EXPECT_EQ(packet->kind, 'L') << c.line;
    EXPECT_EQ(packet->text, c.log) << c.line;
    EXPECT_EQ(packet->level, c.level) << c.line;
  }
}

// The line feed after each carriage return must not stick to the following name, or "humi" would
// not be recognised. The chunk ends inside the third line, which has to wait in the framer until
// the lone carriage return completes it.
TEST_F(ThermostatTest, ReportsFollowTheDeviceOrderWithinOneChunk) {
  Thermostat().PortDataAvailable("temp=1\r\nhumi=2\r\nheat=3");
  for (const char* addr : {"temp", "humi"}) {
    const auto packet = NextPacket();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->Key("addr"), addr);
  }
  EXPECT_FALSE(NextPacket(100ms)) << "heat=3 has no line end yet";
  Thermostat().PortDataAvailable("\r");
  const auto packet = NextPacket();
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->Key("addr"), "heat");
}

TEST_F(ThermostatTest, EndlessDeviceTextIsDroppedWithALogLine) {
  // One byte more than the longest line allowed, and no carriage return, so the framer has to give
  // the text up.
  Thermostat().PortDataAvailable(std::string(rt::kCarriageReturnLines.longestLine + 1, 'x'));
  const auto packet = NextPacket();
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->text, "qTherm: dropped 4096 bytes of device text without a line end");
  EXPECT_EQ(packet->level, 4);
  // The rest of the over-long line goes with it, up to its carriage
  // return: its tail is no reading, and the next line is whole.
  Thermostat().PortDataAvailable("temp=99\rtemp=20\r");
  const auto next = NextPacket();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Key("mcmd"), "SetValue");
  EXPECT_EQ(next->Key("addr"), "temp");
  EXPECT_EQ(next->Key("Valu"), "20");
}

// Calls the handler directly, without the dispatcher, and compares the exact bytes sent. "MESS"
// wins over an address in the same packet, a missing value or text gives a line that ends at the
// equals sign, and "temp" is refused because it is a name the device reports, not a unit the host
// can set.
TEST_F(ThermostatTest, HostCommandsBecomeDeviceLines) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    bool handled;
    std::string line;  // sent to the device, with its carriage return
  };
  const Case cases[] = {
      {{{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70"}}, true, "heat=70\r"},
      {{{"mcmd", "anything"}, {"addr", "heat"}, {"Valu", "69.5"}}, true, "heat=69.5\r"},
      {{{"mcmd", "SetValue"}, {"addr", "HEAT"}}, true, "heat=\r"},
      {{{"addr", "COOL"}, {"Valu", "78"}}, true, "cool=78\r"},
      {{{"addr", "Mode"}, {"Valu", "auto"}}, true, "mode=auto\r"},
      {{{"addr", "BACKLIGHT"}, {"Valu", "50"}}, true, "backlight=50\r"},
      {{{"addr", "INTERVAL"}, {"Valu", "15"}}, true, "interval=15\r"},
      {{{"mcmd", "ON"}, {"addr", "FAN"}}, true, "fanmode=on\r"},
      {{{"mcmd", "on"}, {"addr", "fan"}}, true, "fanmode=on\r"},
      {{{"mcmd", "OFF"}, {"addr", "fan"}}, true, "fanmode=auto\r"},
      {{{"addr", "FAN"}}, true, "fanmode=auto\r"},
      {{{"mcmd", "MESS"}, {"DATA", "hello"}}, true, "mesg=hello\r"},
      {{{"mcmd", "mess"}, {"addr", "HEAT"}, {"DATA", "hi"}, {"Valu", "70"}}, true, "mesg=hi\r"},
      {{{"mcmd", "MESS"}}, true, "mesg=\r"},
      {{{"mcmd", "ON"}, {"addr", "99"}}, false, ""},
      {{{"mcmd", "SetValue"}, {"addr", "temp"}, {"Valu", "70"}}, false, ""},
      {{{"mcmd", "SetValue"}}, false, ""},
  };
  for (const auto& c : cases) {
    cQuillardCommand command;
    for (const auto& [key, value] : c.keys) command.SetMulti(key, value);
    // Cleared for each case, so AllSent holds this command's line alone; for a refused command the
    // expected empty string means that nothing went out.
    port_->sent.clear();
    EXPECT_EQ(Thermostat().HandleQuillardCommand(command), c.handled) << testing::PrintToString(c.keys);
    EXPECT_EQ(port_->AllSent(), c.line) << testing::PrintToString(c.keys);
  }
}

// The device would take what follows a line end as a line of its own, one
// the host never sent.
TEST_F(ThermostatTest, TextOrValueWithALineEndIsRefusedWithALineAndNothingSent) {
  // `line` is the complete log line. It names the command as the host spelled it, "MESS" or
  // "mess", and shows the text in hex, where the line end appears as 0D or 0A.
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string line;
  };
  const Case cases[] = {
      {{{"mcmd", "MESS"}, {"DATA", "left\rRtokA"}},
       "qTherm: refused MESS: a line end in its text ( 6C 65 66 74 0D 52 74 6F 6B 41)"},
      {{{"mcmd", "mess"}, {"DATA", "a\nb"}}, "qTherm: refused mess: a line end in its text ( 61 0A 62)"},
      {{{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70\rRtokC=1"}},
       "qTherm: refused SetValue: a line end in its value ( 37 30 0D 52 74 6F 6B 43 3D 31)"},
      {{{"mcmd", "SetValue"}, {"addr", "COOL"}, {"Valu", "7\n8"}},
       "qTherm: refused SetValue: a line end in its value ( 37 0A 38)"},
      {{{"mcmd", "SetValue"}, {"addr", "MODE"}, {"Valu", "auto\r"}},
       "qTherm: refused SetValue: a line end in its value ( 61 75 74 6F 0D)"},
  };
  for (const auto& c : cases) {
    cQuillardCommand command;
    for (const auto& [key, value] : c.keys) command.SetMulti(key, value);
    port_->sent.clear();
    EXPECT_FALSE(Thermostat().HandleQuillardCommand(command)) << testing::PrintToString(c.keys);
    // Nothing at all may go out: sending the part before the line end, such as "heat=70", would
    // carry out a command the host did not give in that form.
    EXPECT_TRUE(port_->sent.empty()) << testing::PrintToString(c.keys);
    const auto line = stream_.WaitForLog(c.line);
    ASSERT_TRUE(line) << Transcript(stream_.Packets());
    EXPECT_EQ(line->level, 4);
  }
}

// Both packets arrive in one write, the bad one first. The wait ends with the first line at the
// port, which must come from packet 52, and the single error line belongs to packet 51.
TEST_F(ThermostatTest, ARefusedLineEndCostsOnlyItsOwnCommand) {
  const auto refused = testsupport::EncodeKeyValue({{"mcmd", "MESS"}, {"DATA", "left\rRtokA"}, {"PkID", "51"}});
  const auto valid =
      testsupport::EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70"}, {"PkID", "52"}});
  ASSERT_TRUE(HostSends(refused + valid, [&] { return !port_->sent.empty(); }));
  EXPECT_TRUE(stream_.WaitForKey("ACK", {{"PkID", "52"}})) << Transcript(stream_.Packets());
  EXPECT_EQ(port_->AllSent(), "heat=70\r");
  EXPECT_EQ(LogsContaining("error handling command"), 1u);
  // Looked for only after the acknowledgement of 52 has come, so the dispatcher is already past
  // packet 51 when this wait begins.
  EXPECT_FALSE(stream_.WaitForKey("ACK", {{"PkID", "51"}}, 200ms));
}

// A line the port refuses was not carried out: no acknowledgement, on every
// kind of command, and the next line goes as it is (a line is never cut).
TEST_F(ThermostatTest, ACommandWhoseLineThePortRefusedIsNotAcknowledged) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> commands = {
      {{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70"}},
      {{"mcmd", "ON"}, {"addr", "FAN"}},
      {{"mcmd", "MESS"}, {"DATA", "m041-xx"}},
  };
  // Counted up before each use: the first round refuses packet 41 and follows it with 42, the
  // second uses 43 and 44, the third 45 and 46. No acknowledgement can be taken for one from
  // another round.
  int id = 40;
  for (const auto& keys : commands) {
    SCOPED_TRACE(testing::PrintToString(keys));
    auto refused_keys = keys;
    const std::string refused_id = std::to_string(++id);
    refused_keys.emplace_back("PkID", refused_id);
    const std::string next_id = std::to_string(++id);
    const auto next = testsupport::EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "COOL"}, {"Valu", "78"}, {"PkID", next_id}});
    port_->sent.clear();
    port_->refuseNext = true;
    // The recording port lists the refused line as well, so two entries mean that both commands
    // reached it and sent[1] is the one that follows.
    ASSERT_TRUE(HostSends(testsupport::EncodeKeyValue(refused_keys) + next, [&] { return port_->sent.size() == 2; }));
    EXPECT_EQ(port_->sent[1], "cool=78\r");
    EXPECT_TRUE(stream_.WaitForKey("ACK", {{"PkID", next_id}})) << Transcript(stream_.Packets());
    EXPECT_FALSE(stream_.WaitForKey("ACK", {{"PkID", refused_id}}, 100ms));
  }
  // The handler had already handed the line over and returned true, which the dispatcher takes as
  // pending, not refused. The missing acknowledgement is therefore the only sign the host gets
  // from the dispatcher.
  EXPECT_EQ(LogsContaining("error handling command"), 0u);
}

// The whole way of a good command: packet, handler, device line, then the acknowledgement carrying
// the packet's own number.
TEST_F(ThermostatTest, HandledCommandIsAcknowledgedWithItsPacketId) {
  const auto packet =
      testsupport::EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", "70"}, {"PkID", "31"}});
  ASSERT_TRUE(HostSends(packet, [&] { return !port_->sent.empty(); }));
  EXPECT_EQ(port_->AllSent(), "heat=70\r");
  const auto ack = stream_.WaitForKey("ACK", {{"PkID", "31"}});
  ASSERT_TRUE(ack) << Transcript(stream_.Packets());
  EXPECT_EQ(LogsContaining("error handling command"), 0u);
}

// "porch" is neither the fan nor in the table of value units, so the handler returns false. The
// host gets the error line at level 4 in place of an acknowledgement, and the device gets nothing.
TEST_F(ThermostatTest, UnknownAddressIsRefusedWithoutAcknowledgement) {
  const auto packet = testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "porch"}, {"PkID", "32"}});
  ASSERT_TRUE(HostSends(packet, [&] { return LogsContaining("error handling command") > 0; }));
  const auto refused = stream_.WaitForLog("error handling command");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "error handling command");
  EXPECT_EQ(refused->level, 4);
  EXPECT_FALSE(stream_.WaitForKey("ACK", {}, 200ms));
  EXPECT_TRUE(port_->sent.empty());
}

TEST_F(ThermostatTest, UnitCommandBeforeTheDriverObjectExistsIsLetPass) {
  // Puts the driver back into the state it has during start-up, when host packets are already
  // dispatched but there is no thermostat object to take a unit command.
  Globals::gDIYTherm.reset();
  const auto unit = testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "FAN"}, {"PkID", "33"}});
  // The "D" that follows shows when the unit command has been dispatched.
  ASSERT_TRUE(HostSends(unit + testsupport::EncodeCcm('D'), [&] { return LogsContaining("DEBUG MODE ON") > 0; }));
  // Silent differs from refused: the transcript may hold neither an acknowledgement nor an error
  // line for the fan command.
  for (const auto& packet : stream_.Packets()) {
    EXPECT_NE(packet.Key("mcmd"), "ACK");
    EXPECT_EQ(packet.text.find("error handling command"), std::string::npos);
  }
  // The debug line is all the device saw, so the fan command was dropped and not kept for later.
  EXPECT_EQ(port_->AllSent(), "debug=on\r");
}

TEST_F(ThermostatTest, DebugCommandSendsTheDeviceLineBeforeTheLogLine) {
  // At the moment the device line is sent, the host must not have the log
  // line yet (the driver writes to its host socket without delay, so a log
  // line sent first would already be readable here).
  std::vector<size_t> debug_logs_at_send;
  // Runs at the moment of each send and notes how many debug lines the host has by then.
  port_->onSend = [&] { debug_logs_at_send.push_back(LogsContaining("DEBUG MODE")); };
  ASSERT_TRUE(HostSends(testsupport::EncodeCcm('D'), [&] { return LogsContaining("DEBUG MODE ON") == 1; }));
  EXPECT_TRUE(Globals::DebugMode);
  ASSERT_TRUE(HostSends(testsupport::EncodeCcm('D'), [&] { return LogsContaining("DEBUG MODE OFF") == 1; }));
  EXPECT_FALSE(Globals::DebugMode);
  EXPECT_EQ(port_->sent, (std::vector<std::string>{"debug=on\r", "debug=off\r"}));
  // The first send finds none and the second finds only the ON line from before. Had the log line
  // gone first, the counts would be 1 and 2.
  EXPECT_EQ(debug_logs_at_send, (std::vector<size_t>{0, 1}));
  const auto on = stream_.WaitForLog("DEBUG MODE ON");
  ASSERT_TRUE(on);
  EXPECT_EQ(on->level, 4);
}

TEST_F(ThermostatTest, RawDataGoesToTheDeviceUnchangedThenTheDebugLine) {
  Globals::DebugMode = true;
  // Starts at 99 so that the 0 expected below can come only from the hook; a start at 0 would pass
  // even if nothing had been sent.
  size_t raw_logs_at_send = 99;
  port_->onSend = [&] { raw_logs_at_send = LogsContaining("send raw data"); };
  ASSERT_TRUE(HostSends(testsupport::EncodeCcmRaw("AB"), [&] { return LogsContaining("send raw data") == 1; }));
  // Raw data skips the thermostat's own line building, so no carriage return follows "AB".
  EXPECT_EQ(port_->sent, (std::vector<std::string>{"AB"}));
  EXPECT_EQ(raw_logs_at_send, 0u);
  const auto line = stream_.WaitForLog("send raw data");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "send raw data ( 41 42)");
  EXPECT_EQ(line->level, 2);
}

// Calls DoPing directly, since this fixture does not run the application's start-up step that
// sends the first ping.
TEST_F(ThermostatTest, PingGoesToTheDeviceAndIsLogged) {
  Thermostat().DoPing();
  EXPECT_EQ(port_->AllSent(), "ping=\r");
  const auto line = stream_.WaitForLog("ping sent");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, 2);
}

// The message goes to the device in both modes; debug mode adds only the log line. The first call
// has to come before the switch is set, to show that the log stays quiet without it.
TEST_F(ThermostatTest, HostMessageIsShownInHexInDebugMode) {
  Thermostat().SendHostMessage("hi");
  EXPECT_FALSE(stream_.WaitForLog("host message", 100ms));
  Globals::DebugMode = true;
  Thermostat().SendHostMessage("hi");
  EXPECT_EQ(port_->AllSent(), "mesg=hi\rmesg=hi\r");
  const auto line = stream_.WaitForLog("host message");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "host message: ( 68 69)");
  EXPECT_EQ(line->level, 2);
}

// Builds the expected line by the same conversion as SendClock and adds the carriage return that
// SendLine puts on.
std::string ClockLineNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return thermoline::ClockLine(local.tm_hour, local.tm_min) + "\r";
}

TEST_F(ThermostatTest, ClockLineIsTheLocalTimeOfDay) {
  // The minute may turn while the line is made: either side of it is right.
  const std::string before = ClockLineNow();
  Thermostat().SendClock();
  const std::string after = ClockLineNow();
  const std::string sent = port_->AllSent();
  // If the minute turns between the two readings, `before` and `after` differ and the sent line
  // must equal one of them; otherwise all three are the same.
  EXPECT_TRUE(sent == before || sent == after) << sent << " is neither " << before << " nor " << after;
}

// An empty message leaves its place in the line empty, which is why two blanks stand before the 5.
// DoQuit is the flag that shows the driver has been told to end.
TEST_F(ThermostatTest, PortErrorIsLoggedAndEndsTheDriver) {
  Thermostat().PortError("", 5);
  EXPECT_TRUE(Globals::DoQuit);
  const auto line = stream_.WaitForLog("system error from qTherm port");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "system error from qTherm port:  5");
  EXPECT_EQ(line->level, 4);
}

}  // namespace
