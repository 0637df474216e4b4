// The dispatcher of host packets in each program: commands for the driver
// itself (quit, ping, debug, raw data) and unit commands for the driver
// object, with what each sends to the host and to the device.
#include "hostlink/command_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/tests/host_link_fixture.h"
#include "runtime/text.h"

namespace {

using namespace hostlink_test;
using ::testing::IsEmpty;
using UnitResult = CommandSupportModule::UnitResult;

using CommandSupportTest = HostLinkTest;

// Reads the bytes as the framing would and hands the packet to the dispatcher.
void Dispatch(const std::string& bytes) {
  cQuillardCommand command = FromWire(bytes);
  CommandSupportModule::HandleIncomingCommand(command);
}

// The lines without the device writes, for a driver whose port is not open.
std::vector<std::string> WithoutDevice(std::vector<std::string> events) {
  std::erase_if(events, [](const std::string& event) { return event.rfind("device ", 0) == 0; });
  return events;
}

// ---------------------------------------------------------------------------
// Quit and ping

TEST_F(CommandSupportTest, QuitAndPingLogTheQuitLineAndEndTheDriver) {
  struct Row {
    Program program;
    std::string lineQ, lineP;
  };
  const Row rows[] = {
      {Program::GatewayLink, "The Vera pnx has been asked to quit. (1)", "The Vera pnx has been asked to quit. (2)"},
      {Program::LampBridge, "The Phillips Hue Bridge pnx has been asked to quit. (1)",
       "The Phillips Hue Bridge pnx has been asked to quit. (2)"},
      {Program::ThermoLine, "The qTherm pnx has been asked to quit. (1)", "The qTherm pnx has been asked to quit. (2)"},
      {Program::DetectorLink, "The rosim pnx has been asked to quit. (1)", "The rosim pnx has been asked to quit. (2)"},
      {Program::BoardLine, "The arduino pnx has been asked to quit. (1)",
       "The arduino pnx has been asked to quit. (2)"},
      {Program::TagReader, "The RFID pnx has been asked to quit. (1)", "The RFID pnx has been asked to quit. (2)"},
      {Program::RangeFinder, "The MaxSonar pnx has been asked to quit. (command quit)",
       "The MaxSonar pnx has been asked to quit. (command ping)"},
      {Program::MeterLine, "The Multimeter pnx has been asked to quit.", "The Multimeter pnx has been asked to quit."},
      {Program::ShadeLine, "The somfy pnx has been asked to quit. (1)", "The somfy pnx has been asked to quit. (2)"},
  };
  struct Case {
    char letter;
    bool quitLineQ;
  };
  // The reader turns a received "Q" into "P"; a lower-case "q" is not
  // touched by it and still reads as quit, since letters compare without case.
  const Case cases[] = {{'Q', false}, {'P', false}, {'q', true}};
  for (const auto& row : rows) {
    ASSERT_TRUE(Connect(row.program));
    InstallRecordingPort();
    TakeOutput();
    int quitActions = 0;
    CommandSupportModule::SetQuitAction([&] {
      EXPECT_TRUE(Globals::DoQuit) << "the quit action runs once DoQuit is set";
      ++quitActions;
    });
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(NameOf(row.program)) + ", command " + c.letter);
      Globals::DoQuit = false;
      Dispatch(testsupport::EncodeCcm(c.letter));
      EXPECT_TRUE(Globals::DoQuit);
      EXPECT_EQ(TakeOutput(), std::vector<std::string>{LinkLine(row.program, 2, c.quitLineQ ? row.lineQ : row.lineP)});
    }
    EXPECT_EQ(quitActions, 3);
    EXPECT_THAT(handed_, IsEmpty());
    EXPECT_THAT(device_, IsEmpty());
  }
}

// ---------------------------------------------------------------------------
// Debug command

TEST_F(CommandSupportTest, DebugCommandTwiceTurnsTheFlagOnThenOff) {
  struct Row {
    Program program;
    bool* flag;   // the flag the command turns over
    bool* other;  // the flag it leaves alone
    std::vector<std::string> on, off;
  };
  bool* const globals = &Globals::DebugMode;
  bool* const commandSupport = &CommandSupportModule::DebugMode;
  const Row rows[] = {
      {Program::GatewayLink, globals, commandSupport, {"WrtL4 DEBUG MODE ON"}, {"WrtL4 DEBUG MODE OFF"}},
      {Program::LampBridge, globals, commandSupport, {"L4 DEBUG MODE ON"}, {"L4 DEBUG MODE OFF"}},
      {Program::ThermoLine,
       globals,
       commandSupport,
       {"device debug=on\r", "L4 DEBUG MODE ON"},
       {"device debug=off\r", "L4 DEBUG MODE OFF"}},
      {Program::DetectorLink,
       globals,
       commandSupport,
       {"L4 DEBUG MODE ON", "device debug=on\r"},
       {"L4 DEBUG MODE OFF", "device debug=off\r"}},
      {Program::BoardLine,
       globals,
       commandSupport,
       {"L4 DEBUG MODE ON", "device debug=on\r"},
       {"L4 DEBUG MODE OFF", "device debug=off\r"}},
      {Program::TagReader, globals, commandSupport, {"L4 DEBUG MODE ON"}, {"L4 DEBUG MODE OFF"}},
      {Program::RangeFinder,
       commandSupport,
       globals,
       {"L4 MaxSonar debug mode now ON"},
       {"L4 MaxSonar debug mode now OFF"}},
      {Program::MeterLine, commandSupport, globals, {"L3 DEBUG MODE ON"}, {"L3 DEBUG MODE OFF"}},
      // No line for the toggle; in debug mode every packet is announced first.
      {Program::ShadeLine, globals, commandSupport, {}, {"L2 received command from Quillard: D"}},
  };
  for (const auto& row : rows) {
    for (const bool portOpen : {true, false}) {
      SCOPED_TRACE(std::string(NameOf(row.program)) + (portOpen ? ", port open" : ", no port"));
      ASSERT_TRUE(Connect(row.program));
      if (portOpen) InstallRecordingPort();
      TakeOutput();

      Dispatch(testsupport::EncodeCcm('D'));
      EXPECT_TRUE(*row.flag);
      EXPECT_FALSE(*row.other);
      EXPECT_EQ(TakeOutput(), portOpen ? row.on : WithoutDevice(row.on));

      Dispatch(testsupport::EncodeCcm('D'));
      EXPECT_FALSE(*row.flag);
      EXPECT_FALSE(*row.other);
      EXPECT_EQ(TakeOutput(), portOpen ? row.off : WithoutDevice(row.off));
      EXPECT_THAT(handed_, IsEmpty());
    }
  }
}

// ---------------------------------------------------------------------------
// Raw data

TEST_F(CommandSupportTest, RawDataGoesToTheDeviceAndTheDebugLineByProgram) {
  struct Row {
    Program program;
    std::vector<std::string> debugOff, debugOn;
  };
  const std::string data = " A1 ";
  const std::string device = "device " + data;
  const std::string debugLine = "send raw data ( 20 41 31 20)";
  const std::vector<std::string> meter = {"L2 raw data is (A1)", "L2 len raw data: 4",
                                          "L2 the meter is one way, no data can be sent to it"};
  const Row rows[] = {
      {Program::GatewayLink, {}, {"WrtL2 " + debugLine}},
      {Program::LampBridge, {}, {}},
      {Program::ThermoLine, {device}, {device, "L2 " + debugLine}},
      {Program::DetectorLink, {device}, {"L2 " + debugLine, device}},
      {Program::BoardLine, {device}, {"L2 " + debugLine, device}},
      {Program::TagReader, {}, {}},
      {Program::RangeFinder, {}, {}},
      {Program::MeterLine, meter, meter},
      {Program::ShadeLine, {device}, {"L2 received command from Quillard: X", device}},
  };
  for (const auto& row : rows) {
    for (const bool debug : {false, true}) {
      for (const bool portOpen : {true, false}) {
        SCOPED_TRACE(std::string(NameOf(row.program)) + (debug ? ", debug on" : ", debug off") +
                     (portOpen ? ", port open" : ", no port"));
        ASSERT_TRUE(Connect(row.program));
        if (portOpen) InstallRecordingPort();
        if (debug) Dispatch(testsupport::EncodeCcm('D'));
        TakeOutput();
        device_.clear();

        Dispatch(testsupport::EncodeCcmRaw(data));
        const auto& expected = debug ? row.debugOn : row.debugOff;
        EXPECT_EQ(TakeOutput(), portOpen ? expected : WithoutDevice(expected));
        EXPECT_FALSE(Globals::DoQuit);
        EXPECT_THAT(handed_, IsEmpty());
      }
    }
  }
}

// A long raw-data line: most programs let the host link cut it (240 bytes a
// log packet); the detector driver sends it through its writelog, which cuts
// it into pieces of 200 characters.
TEST_F(CommandSupportTest, LongRawDataDebugLineIsCutByTheProgramsWritelog) {
  const std::string data(80, 'A');  // 240 characters of hex, 256 with the frame
  const std::string line = "send raw data (" + std::string(rt::Hexify(data)) + ")";
  struct Row {
    Program program;
    std::vector<size_t> pieces;
    bool deviceFirst;
  };
  const Row rows[] = {
      {Program::ThermoLine, {240, 16}, true},
      {Program::DetectorLink, {200, 56}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(NameOf(row.program));
    ASSERT_TRUE(Connect(row.program));
    InstallRecordingPort();
    Dispatch(testsupport::EncodeCcm('D'));
    TakeOutput();
    device_.clear();

    Dispatch(testsupport::EncodeCcmRaw(data));
    std::vector<std::string> expected;
    if (row.deviceFirst) expected.push_back("device " + data);
    size_t at = 0;
    for (const size_t size : row.pieces) {
      expected.push_back("L2 " + line.substr(at, size));
      at += size;
    }
    if (!row.deviceFirst) expected.push_back("device " + data);
    EXPECT_EQ(TakeOutput(), expected);
  }
}

TEST_F(CommandSupportTest, UnknownCommandLetterIsIgnored) {
  for (const Program program : kAllPrograms) {
    SCOPED_TRACE(NameOf(program));
    ASSERT_TRUE(Connect(program));
    InstallRecordingPort();
    TakeOutput();
    Dispatch(testsupport::EncodeCcm('K'));
    EXPECT_THAT(TakeOutput(), IsEmpty());
    EXPECT_THAT(handed_, IsEmpty());
    EXPECT_FALSE(Globals::DoQuit);
  }
}

// ---------------------------------------------------------------------------
// Unit commands

TEST_F(CommandSupportTest, HandledUnitCommandIsAcknowledgedWithItsPacketId) {
  for (const Program program : {Program::GatewayLink, Program::ThermoLine, Program::BoardLine}) {
    SCOPED_TRACE(NameOf(program));
    ASSERT_TRUE(Connect(program));
    AnswerUnitCommands(UnitResult::Handled);
    TakeOutput();

    Dispatch(testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "12"}, {"PkID", "17"}}));
    auto packets = TakePackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(packets[0].IsKeyValue());
    EXPECT_THAT(packets[0].entries,
                testing::UnorderedElementsAre(testing::Pair("mcmd", "ACK"), testing::Pair("PkID", "17")));
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0].GetMulti("mcmd"), "ON");

    // A common packet that is not for the driver goes the same way; it has
    // no packet id to echo.
    Dispatch(UnitPacket('2'));
    EXPECT_EQ(TakeOutput(), std::vector<std::string>{"ACK "});
    ASSERT_EQ(handed_.size(), 2u);
    EXPECT_EQ(handed_[1].Command, "2");
  }
}

TEST_F(CommandSupportTest, RefusedUnitCommandIsLoggedAndNotAcknowledged) {
  struct Row {
    Program program;
    std::string line;
  };
  const Row rows[] = {
      {Program::GatewayLink, "WrtL4 error handling command (ON)"},
      {Program::ThermoLine, "L4 error handling command"},
      {Program::DetectorLink, "L4 error handling command"},
      {Program::BoardLine, "L4 error handling command"},
  };
  const std::string on = testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"PkID", "17"}});
  for (const auto& row : rows) {
    SCOPED_TRACE(NameOf(row.program));
    ASSERT_TRUE(Connect(row.program));
    TakeOutput();

    AnswerUnitCommands(UnitResult::Refused);
    Dispatch(on);
    EXPECT_EQ(TakeOutput(), std::vector<std::string>{row.line});
    EXPECT_EQ(handed_.size(), 1u);

    // Before the driver object is there, unit commands are refused.
    CommandSupportModule::SetUnitHandler(nullptr);
    Dispatch(on);
    EXPECT_EQ(TakeOutput(), std::vector<std::string>{row.line});

    // The driver object may answer for itself: then nothing more is sent.
    AnswerUnitCommands(UnitResult::Silent);
    Dispatch(on);
    EXPECT_THAT(TakeOutput(), IsEmpty());
  }
}

TEST_F(CommandSupportTest, KeyValuePacketIsNeverTakenForACommandToTheDriver) {
  // Flag bit 64 in the key/value flags byte and a quit in "mcmd" still make
  // a unit command.
  const std::string packet =
      testsupport::EncodeKeyValue({{"mcmd", "Q"}, {"PkID", "3"}}, testsupport::kKeyValueLittleEndian | 64);
  for (const Program program : kAllPrograms) {
    if (program == Program::RangeFinder) continue;  // reads no key/value packets
    SCOPED_TRACE(NameOf(program));
    ASSERT_TRUE(Connect(program));
    TakeOutput();
    Dispatch(packet);
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_TRUE(handed_[0].isMultiPacket);
    EXPECT_FALSE(Globals::DoQuit);
    EXPECT_THAT(TakeOutput(), IsEmpty());
  }
}

TEST_F(CommandSupportTest, ShadeLineAnnouncesEveryPacketInDebugMode) {
  struct Row {
    Program program;
    bool debug;
    std::string packet;
    std::vector<std::string> lines;
  };
  const std::string on = testsupport::EncodeKeyValue({{"mcmd", "ON"}});
  const Row rows[] = {
      {Program::ShadeLine, false, on, {}},
      {Program::ShadeLine, true, on, {"L2 received command from Quillard: "}},
      {Program::ShadeLine, true, UnitPacket('2'), {"L2 received command from Quillard: 2"}},
      {Program::ShadeLine,
       true,
       testsupport::EncodeCcm('P'),
       {"L2 received command from Quillard: P", "L2 The somfy pnx has been asked to quit. (2)"}},
      {Program::ThermoLine, true, on, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(NameOf(row.program)) + (row.debug ? ", debug on" : ", debug off"));
    ASSERT_TRUE(Connect(row.program));
    Globals::DebugMode = row.debug;
    TakeOutput();
    Dispatch(row.packet);
    EXPECT_EQ(TakeOutput(), row.lines);
  }
}

}  // namespace
