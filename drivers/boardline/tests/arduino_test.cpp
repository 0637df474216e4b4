// The board's driver object and the host dispatcher, in this process: a
// real host socket talks to a fake host on loopback, and the device port is
// a stand-in that records what the driver sends.
#include "drivers/boardline/arduino.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/boardline/app.h"
#include "drivers/boardline/globals.h"
#include "drivers/boardline/rows.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/line_reader.h"
#include "tests/support/deadline.h"
#include "tests/support/host_packets.h"
#include "tests/support/in_process_driver.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testsupport::HostPacket;
using testsupport::Transcript;

// Runs a real cArduino between a recording port and a fake host. Tests feed board text straight
// into PortDataAvailable or send encoded host packets, then check what came out on the other side:
// NextPacket and stream_ give what the host received, port_->sent what the board would have got.
class ArduinoTest : public testsupport::InProcessDriverTest {
 protected:
  // The last string matches the host row's connectingLine word for word; a change there has to be
  // made here too.
  ArduinoTest() : InProcessDriverTest({boardline::HostRow(), "arduino:unit", "arduino PNX connecting..."}) {}

  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function; the wrapper stops this
    // one from going on with a half-built fixture.
    ASSERT_NO_FATAL_FAILURE(InProcessDriverTest::SetUp());
    port_ = InstallRecordingPort();
    Globals::gArduino = std::make_unique<cArduino>();
    // The same function App::Event_Run gives the framework, so unit commands take the driver's own
    // path from dispatcher to board.
    CommandSupportModule::SetUnitHandler(HandUnitCommandToBoard);
  }

  void TearDown() override {
    Globals::gArduino.reset();
    InProcessDriverTest::TearDown();
  }

  // Must not be called once a test has reset Globals::gArduino, as it dereferences without a
  // check.
  cArduino& Board() { return *Globals::gArduino; }

  // Set anew by each SetUp; the fixture never deletes it.
  testsupport::RecordingPort* port_ = nullptr;
};

TEST_F(ArduinoTest, BoardLinesBecomeReportsWithTheBytesSent) {
  using Keys = std::map<std::string, std::string>;
  struct Case {
    std::string line;
    Keys keys;  // every key of the report (it carries no "UpDt")
  };
  // Blanks count: "lamp = on" has the value " on", which is not "on" and so becomes a description.
  // The literals are split before "che" because the "c" would otherwise be read as part of the hex
  // escape, and the s suffix keeps the zero byte inside the string.
  const Case cases[] = {
      {"lamp=on", {{"mcmd", "ON"}, {"addr", "lamp"}}},
      {"lamp=ON", {{"mcmd", "ON"}, {"addr", "lamp"}}},
      {"lamp=Off", {{"mcmd", "OFF"}, {"addr", "lamp"}}},
      {"temp=21.5", {{"mcmd", "SetValue"}, {"Valu", "21.5"}, {"addr", "temp"}}},
      {"temp=-3", {{"mcmd", "SetValue"}, {"Valu", "-3"}, {"addr", "temp"}}},
      {"door=open", {{"mcmd", "SetDesc"}, {"DATA", "open"}, {"addr", "door"}}},
      {"a=b=c", {{"mcmd", "SetDesc"}, {"DATA", "b"}, {"addr", "a"}}},
      {"lamp = on", {{"mcmd", "SetDesc"}, {"DATA", " on"}, {"addr", "lamp "}}},
      {"k\xc3\xbc" "che=\xe2\x82\xac 5", {{"mcmd", "SetDesc"}, {"DATA", "\xe2\x82\xac 5"}, {"addr", "k\xc3\xbc" "che"}}},
      {"bin\x01=\xff\0"s, {{"mcmd", "SetDesc"}, {"DATA", "\xff\0"s}, {"addr", "bin\x01"}}},
  };
  for (const auto& c : cases) {
    // The table leaves out the carriage return; without it the framer would hold the text back as
    // an unfinished line.
    Board().PortDataAvailable(c.line + "\r");
    const auto packet = NextPacket();
    ASSERT_TRUE(packet) << c.line;
    ASSERT_TRUE(packet->IsKeyValue()) << c.line << ": " << testsupport::Describe(*packet);
    // Comparing the whole map also catches a key too many, such as a "Valu" on an ON report.
    EXPECT_EQ(packet->keys, c.keys) << testsupport::Printable(c.line);
  }
  EXPECT_TRUE(port_->sent.empty()) << "nothing the board reports is answered";
}

TEST_F(ArduinoTest, LinesWithoutAValueOrAnAddressAreLoggedNotReported) {
  struct Case {
    std::string line;
    std::string log;
  };
  // The "=" is gone from the log of "lamp=", because only the address is logged. A lone "=" lacks
  // both parts and is logged as having no address, since that test comes first.
  const Case cases[] = {
      {"lamp=", "lamp"},
      {"sketch started", "sketch started"},
      {"=5", "arduino: line without an address dropped: (=5)"},
      {"=", "arduino: line without an address dropped: (=)"},
  };
  for (const auto& c : cases) {
    Board().PortDataAvailable(c.line + "\r");
    const auto packet = NextPacket();
    ASSERT_TRUE(packet) << c.line;
    EXPECT_EQ(packet->kind, 'L') << c.line << ": " << testsupport::Describe(*packet);
    EXPECT_EQ(packet->text, c.log) << c.line;
    EXPECT_EQ(packet->level, 4) << c.line;
  }
}

TEST_F(ArduinoTest, LineEndsInAnyOrderOrSplitAcrossReadsGiveOneLineEach) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> addrs;  // of the reports, in order
  };
  // The blank lines case, cut at each carriage return, holds an empty line, a lone line feed,
  // "a=on" behind a line feed, and another empty line. Only one of the four gives a report.
  const Case cases[] = {
      {"CR LF", {"a=on\r\nb=on\r\n"}, {"a", "b"}},
      {"LF CR", {"a=on\n\rb=on\n\r"}, {"a", "b"}},
      {"CR LF split", {"a=on\r", "\nb=on\r"}, {"a", "b"}},
      {"line split", {"lo", "ng=o", "n\r"}, {"long"}},
      {"blank lines", {"\r\n\r\na=on\r\r"}, {"a"}},
  };
  for (const auto& c : cases) {
    // All chunks go in before the first packet is read, so the order of reports across chunks is
    // tested as well.
    for (const auto& chunk : c.chunks) Board().PortDataAvailable(chunk);
    for (const auto& addr : c.addrs) {
      const auto packet = NextPacket();
      ASSERT_TRUE(packet) << c.what;
      EXPECT_EQ(packet->Key("mcmd"), "ON") << c.what << ": " << testsupport::Describe(*packet);
      EXPECT_EQ(packet->Key("addr"), addr) << c.what;
    }
    // Also keeps a stray packet of one case from being taken for the first packet of the next.
    EXPECT_FALSE(NextPacket(50ms)) << c.what << ": no empty line and nothing else";
  }
}

TEST_F(ArduinoTest, LineFeedAloneEndsNoLine) {
  // With the line feed removed the line reads "a=onb=off": the address is "a", the value up to the
  // second "=" is "onb", and "off" is dropped.
  Board().PortDataAvailable("a=on\nb=off\r");
  const auto packet = NextPacket();
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->Key("mcmd"), "SetDesc");
  EXPECT_EQ(packet->Key("DATA"), "onb");
  EXPECT_EQ(packet->Key("addr"), "a");
}

TEST_F(ArduinoTest, EndlessBoardTextIsDroppedWithALogLine) {
  // One byte past the longest line the framer allows. The byte count in the expected log below is
  // written out, so it has to follow a change of that limit.
  Board().PortDataAvailable(std::string(rt::kCarriageReturnLines.longestLine + 1, 'x'));
  const auto packet = NextPacket();
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->text, "arduino: dropped 4096 bytes of board text without a line end");
  EXPECT_EQ(packet->level, 4);
  // The tail of the dropped line, up to its carriage return, is dropped too:
  // it must not be read as a line of its own ("x=on"). The next line is whole.
  Board().PortDataAvailable("=on\rlamp=on\r");
  const auto rest = NextPacket();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->Key("mcmd"), "ON");
  EXPECT_EQ(rest->Key("addr"), "lamp");
}

TEST_F(ArduinoTest, DebugModeLogsEveryChunkAsTextAndHex) {
  Globals::DebugMode = true;
  // Both debug lines go out before the text is handled as a line. "A" has no value, so a further
  // log line follows that this test does not read.
  Board().PortDataAvailable("A\r");
  const auto text = NextPacket();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "received data: (A\r)");
  EXPECT_EQ(text->level, 2);
  const auto hex = NextPacket();
  ASSERT_TRUE(hex);
  // Hexify puts a blank before every byte, hence the leading one.
  EXPECT_EQ(hex->text, " 41 0D");
  EXPECT_EQ(hex->level, 2);
}

TEST_F(ArduinoTest, HostCommandsBecomeBoardLinesAndAreAcknowledged) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string line;  // to the board
  };
  // The lower-case "off" shows that the letter case of mcmd does not matter, while the address
  // keeps its own. SetValue without a "Valu" still makes a line, with nothing after the "=".
  const Case cases[] = {
      {{{"mcmd", "ON"}, {"addr", "lamp"}}, "lamp=on\r"},
      {{{"mcmd", "off"}, {"addr", "Porch Light"}}, "Porch Light=off\r"},
      {{{"mcmd", "SetValue"}, {"addr", "dimmer"}, {"Valu", "50"}}, "dimmer=50\r"},
      {{{"mcmd", "SetValue"}, {"addr", "dimmer"}}, "dimmer=\r"},
  };
  // Each case gets its own PkID, 41 to 44, so the acknowledgement of an earlier case cannot
  // satisfy a later wait.
  int id = 40;
  for (const auto& c : cases) {
    auto keys = c.keys;
    const std::string pkid = std::to_string(++id);
    keys.emplace_back("PkID", pkid);
    // Emptied for each case, as the wait below ends as soon as anything has been sent.
    port_->sent.clear();
    ASSERT_TRUE(HostSends(testsupport::EncodeKeyValue(keys), [&] { return !port_->sent.empty(); }));
    EXPECT_EQ(port_->AllSent(), c.line);
    EXPECT_TRUE(stream_.WaitForKey("ACK", {{"PkID", pkid}})) << Transcript(stream_.Packets());
  }
  EXPECT_EQ(LogsContaining("error handling command"), 0u);
}

// A line the port refuses (the board took nothing for the stall time, or
// the bound is reached) was not carried out: no acknowledgement, and no
// second refusal line beside the port's own. The next line goes as it is:
// a line is never cut, so nothing is left to end first.
TEST_F(ArduinoTest, ACommandWhoseLineThePortRefusedIsNotAcknowledged) {
  // The recording port keeps the bytes of a refused line, so the test can check them; what must be
  // missing is the acknowledgement.
  port_->refuseNext = true;
  const std::string value(200, '7');
  const auto refused =
      testsupport::EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "dimmer"}, {"Valu", value}, {"PkID", "51"}});
  ASSERT_TRUE(HostSends(refused, [&] { return !port_->sent.empty(); }));
  EXPECT_EQ(port_->AllSent(), "dimmer=" + value + "\r");

  port_->sent.clear();
  const auto next = testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", "52"}});
  ASSERT_TRUE(HostSends(next, [&] { return !port_->sent.empty(); }));
  EXPECT_EQ(port_->AllSent(), "lamp=on\r");
  EXPECT_TRUE(stream_.WaitForKey("ACK", {{"PkID", "52"}})) << Transcript(stream_.Packets());
  // Looked for after the acknowledgement of 52 has come in, so one for the earlier command has had
  // its time to arrive.
  EXPECT_FALSE(stream_.WaitForKey("ACK", {{"PkID", "51"}}, 100ms)) << "the refused command was acknowledged";
  EXPECT_EQ(LogsContaining("error handling command"), 0u);
}

TEST_F(ArduinoTest, OtherCommandsAndHostileValuesAreRefusedWithoutAcknowledgement) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string line;  // logged before the refusal; empty for none
  };
  // The first two are unsupported commands, for which the driver logs no reason of its own. In the
  // hex dumps 0D and 0A are the line ends that caused the refusal, and 3D is the "=" joining
  // address and value. An empty address dumps as nothing, hence "()".
  const Case cases[] = {
      {{{"mcmd", "blink"}, {"addr", "lamp"}}, ""},
      {{{"addr", "lamp"}}, ""},
      {{{"mcmd", "SetValue"}, {"addr", "dimmer"}, {"Valu", "5\rlamp=on"}},
       "arduino: refused SetValue: a line end in its address or value ( 64 69 6D 6D 65 72 3D 35 0D 6C 61 6D 70 3D 6F 6E)"},
      {{{"mcmd", "ON"}, {"addr", "a\nb"}}, "arduino: refused ON: a line end in its address or value ( 61 0A 62 3D)"},
      {{{"mcmd", "ON"}, {"addr", "a=b"}}, "arduino: refused ON: an empty address or one holding \"=\" ( 61 3D 62)"},
      {{{"mcmd", "SetValue"}, {"Valu", "5"}}, "arduino: refused SetValue: an empty address or one holding \"=\" ()"},
  };
  for (const auto& c : cases) {
    // Counted before sending, so that the wait below ends on this case's refusal and not on an
    // earlier one.
    const size_t refusals = LogsContaining("error handling command");
    auto keys = c.keys;
    keys.emplace_back("PkID", "77");
    ASSERT_TRUE(HostSends(testsupport::EncodeKeyValue(keys),
                          [&] { return LogsContaining("error handling command") > refusals; }));
    if (!c.line.empty()) {
      // The driver logs its reason before it returns false, and only then does the general refusal
      // line follow.
      const auto line = stream_.WaitForLog("arduino: refused");
      ASSERT_TRUE(line);
      EXPECT_EQ(line->text, c.line);
      EXPECT_EQ(line->level, 4);
    }
    const auto refused = stream_.WaitForLog("error handling command");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "error handling command");
    EXPECT_EQ(refused->level, 4);
  }
  // No PkID is given to match, so an acknowledgement of any of the cases would fail the test.
  EXPECT_FALSE(stream_.WaitForKey("ACK", {}, 100ms));
  EXPECT_TRUE(port_->sent.empty()) << testsupport::Printable(port_->AllSent());
}

TEST_F(ArduinoTest, UnitCommandBeforeTheDriverObjectExistsIsLetPass) {
  // With the object gone HandUnitCommandToBoard answers Silent, which must lead to neither an
  // acknowledgement nor a refusal line.
  Globals::gArduino.reset();
  const auto unit = testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "lamp"}, {"PkID", "33"}});
  // The "D" that follows shows when the unit command has been dispatched.
  ASSERT_TRUE(HostSends(unit + testsupport::EncodeCcm('D'), [&] { return LogsContaining("DEBUG MODE ON") > 0; }));
  for (const auto& packet : stream_.Packets()) {
    EXPECT_NE(packet.Key("mcmd"), "ACK");
    EXPECT_EQ(packet.text.find("error handling command"), std::string::npos);
  }
  // The debug line reaches the port without a driver object, and nothing was sent for the unit
  // command.
  EXPECT_EQ(port_->AllSent(), "debug=on\r");
}

TEST_F(ArduinoTest, DebugCommandLogsBeforeTheBoardLine) {
  // At the moment the board line is sent the host must already have the
  // log line (the driver writes to its host socket without delay).
  std::vector<size_t> debug_logs_at_send;
  // Runs while the driver is sending, so it sees what the host has at that very moment. The fake
  // host is pumped here because the log line may still be waiting in its socket; the deadline ends
  // the loop if the line never comes.
  port_->onSend = [&] {
    const testsupport::Deadline deadline(2s);
    // The first send expects one debug log line, the second two.
    const size_t expected = debug_logs_at_send.size() + 1;
    while (LogsContaining("DEBUG MODE") < expected && !deadline.Passed()) host_.Pump();
    debug_logs_at_send.push_back(LogsContaining("DEBUG MODE"));
  };
  ASSERT_TRUE(HostSends(testsupport::EncodeCcm('D'), [&] { return port_->sent.size() == 1; }));
  EXPECT_TRUE(Globals::DebugMode);
  // The same packet again: "D" toggles debug mode, so the second one turns it off.
  ASSERT_TRUE(HostSends(testsupport::EncodeCcm('D'), [&] { return port_->sent.size() == 2; }));
  EXPECT_FALSE(Globals::DebugMode);
  EXPECT_EQ(port_->sent, (std::vector<std::string>{"debug=on\r", "debug=off\r"}));
  // A board line sent ahead of its log line would leave a smaller count here.
  EXPECT_EQ(debug_logs_at_send, (std::vector<size_t>{1, 2}));
  const auto on = stream_.WaitForLog("DEBUG MODE ON");
  ASSERT_TRUE(on);
  EXPECT_EQ(on->level, 4);
  EXPECT_TRUE(stream_.WaitForLog("DEBUG MODE OFF"));
}

TEST_F(ArduinoTest, RawDataIsLoggedThenGoesToTheBoardUnchanged) {
  Globals::DebugMode = true;
  // A start value the callback would not produce, so a callback that never ran differs from one
  // that found no log line.
  size_t raw_logs_at_send = 99;
  port_->onSend = [&] {
    const testsupport::Deadline deadline(2s);
    while (LogsContaining("send raw data") == 0 && !deadline.Passed()) host_.Pump();
    raw_logs_at_send = LogsContaining("send raw data");
  };
  ASSERT_TRUE(HostSends(testsupport::EncodeCcmRaw("AB"), [&] { return !port_->sent.empty(); }));
  // Raw data goes out through the host row's onRawData and not through SendLine, so no carriage
  // return is added.
  EXPECT_EQ(port_->sent, (std::vector<std::string>{"AB"}));
  EXPECT_EQ(raw_logs_at_send, 1u);
  const auto line = stream_.WaitForLog("send raw data");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "send raw data ( 41 42)");
  EXPECT_EQ(line->level, 2);
}

TEST_F(ArduinoTest, PortErrorIsLoggedAndEndsTheDriver) {
  Board().PortError("", 5);
  // Checked straight after the call: PortError sets the flag itself, without waiting for the event
  // loop.
  EXPECT_TRUE(Globals::DoQuit);
  const auto line = stream_.WaitForLog("system error from arduino port");
  ASSERT_TRUE(line);
  // The two blanks before the 5 surround the empty message.
  EXPECT_EQ(line->text, "system error from arduino port:  5");
  EXPECT_EQ(line->level, 4);
}

}  // namespace
