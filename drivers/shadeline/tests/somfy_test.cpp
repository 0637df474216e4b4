// The shade driver object and the host dispatcher, in this process: a real
// host socket talks to a fake host on loopback, and the device port is a
// stand-in that records what the driver sends.
#include "drivers/shadeline/somfy.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/shadeline/app.h"
#include "drivers/shadeline/globals.h"
#include "drivers/shadeline/rows.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "tests/support/deadline.h"
#include "tests/support/host_packets.h"
#include "tests/support/in_process_driver.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HostPacket;
using testsupport::Transcript;

// Builds a unit packet in the common layout, which carries no key/value pairs, so no command name
// can be read from it.
testsupport::CommonFields UnitCommonPacket() {
  testsupport::CommonFields fields;
  fields.command = '2';
  return fields;
}

// Each test gets a fresh shade object behind the dispatcher. What the driver hands to the device
// is read from port_->sent, what it tells the host from the packets that Dispatch answers.
class SomfyTest : public testsupport::InProcessDriverTest {
 protected:
  // The shade driver logs nothing when it connects.
  SomfyTest() : InProcessDriverTest({shadeline::HostRow(), "SOMFY:unit", ""}) {}

  // The base set-up comes first, and a fatal failure in it ends this method before anything is
  // installed. The unit handler goes in last, when the port and the shade object it leads to both
  // exist.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InProcessDriverTest::SetUp());
    port_ = InstallRecordingPort();
    Globals::gSomfy = std::make_unique<cSomfy>();
    CommandSupportModule::SetUnitHandler(HandUnitCommandToShades);
  }

  // The shade object goes before the base fixture takes down what was set up beneath it.
  void TearDown() override {
    Globals::gSomfy.reset();
    InProcessDriverTest::TearDown();
  }

  // Sends host bytes, then a "Q" marker whose quit line shows that
  // everything before it has been dispatched; answers the packets the host
  // got since the last call, up to that line.
  std::vector<HostPacket> Dispatch(const std::string& bytes) {
    std::vector<HostPacket> got;
    // Packets already received are counted before anything is sent, so lines from an earlier call
    // are not answered again.
    const size_t seen = stream_.Pump().size();
    if (!host_.Send(bytes + testsupport::EncodeCcm('Q'))) {
      ADD_FAILURE() << "the host could not send";
      return got;
    }
    const testsupport::Deadline deadline(5s);
    for (;;) {
      rt::DoEvents(5);
      const auto& packets = stream_.Pump();
      // Every pass walks again from `seen`, because Pump answers the whole list and not just the
      // new packets.
      for (size_t i = seen; i < packets.size(); ++i) {
        if (packets[i].IsLog() && packets[i].text.find("has been asked to quit") != std::string::npos) {
          // The marker is a real quit request, so the flag is lowered again for a later Dispatch
          // in the same test.
          Globals::DoQuit = false;
          return got;
        }
        // Skips packets that an earlier pass collected. With seen = 4 and two packets in `got`, i
        // = 5 gives 2 < 2 and is passed over, while i = 6 gives 2 < 3 and is added.
        if (got.size() < i - seen + 1) got.push_back(packets[i]);
      }
      if (deadline.Passed()) {
        ADD_FAILURE() << "the marker never came back: " << Transcript(stream_.Packets());
        return got;
      }
    }
  }

  // Set by SetUp and not deleted here; its `sent` list holds one entry for each string the driver
  // sent, in order.
  testsupport::RecordingPort* port_ = nullptr;
};

TEST_F(SomfyTest, UnitCommandsBecomeCommandStringsAndAreNeverAcknowledged) {
  struct Case {
    std::string mcmd;
    std::string addr;
    std::string sent;
  };
  // The string sent is the first two characters of the address, its last two, and U, D or S for
  // on, off or stop in any letter case. So 12345 gives 12, 45 and D, and the three characters of
  // ABC overlap as AB and BC. The last row shows that characters are counted and not bytes: each
  // accented letter takes two bytes but counts once.
  const Case cases[] = {
      {"ON", "A1", "A1A1U"},
      {"OFF", "12345", "1245D"},
      {"Stop", "ABC", "ABBCS"},
      {"on", "0704", "0704U"},
      {"STOP", "\xc3\xa9t\xc3\xa9 4", "\xc3\xa9t 4S"},
  };
  // All the packets go out in one send, so the test also covers several commands arriving together
  // and being carried out in order.
  std::string packets;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    packets += testsupport::EncodeKeyValue({{"mcmd", c.mcmd}, {"addr", c.addr}, {"PkID", "12"}});
    expected.push_back(c.sent);
  }
  const auto got = Dispatch(packets);
  EXPECT_EQ(port_->sent, expected);
  EXPECT_TRUE(got.empty()) << "no acknowledgement and no line: " << Transcript(got);
}

TEST_F(SomfyTest, UnsupportedCommandsAndUnsafeAddressesAreLoggedAndSendNothing) {
  struct Case {
    std::string packet;
    std::string line;
  };
  // The refusal line shows the address as hexadecimal bytes, so the carriage return appears as 0D
  // and does not break the log line.
  const Case cases[] = {
      {testsupport::EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "A1"}, {"Valu", "5"}}),
       "unsupported command: SetValue"},
      // A common packet for a unit has no keys: its command reads as empty.
      {testsupport::EncodeCommon(UnitCommonPacket()), "unsupported command: "},
      {testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1\rB2"}}),
       "somfy: refused ON: a line end in the unit address ( 41 31 0D 42 32)"},
  };
  for (const auto& c : cases) {
    const auto got = Dispatch(c.packet);
    // One packet is dispatched at a time, so each line can be tied to its cause; the assertion
    // also guards the use of got[0] below.
    ASSERT_EQ(got.size(), 1u) << c.line << Transcript(got);
    EXPECT_EQ(got[0].text, c.line);
    EXPECT_EQ(got[0].level, 4);
  }
  EXPECT_TRUE(port_->sent.empty());
}

TEST_F(SomfyTest, DebugModeLogsEachPacketAndEachCommandSent) {
  Globals::DebugMode = true;
  const auto got = Dispatch(testsupport::EncodeKeyValue({{"mcmd", "OFF"}, {"addr", "A1"}}));
  // The last line is the marker's own.
  ASSERT_EQ(got.size(), 3u) << Transcript(got);
  EXPECT_EQ(got[0].text, "received command from Quillard: ");
  EXPECT_EQ(got[0].level, 2);
  EXPECT_EQ(got[1].text, "sending command: (A1A1D)");
  EXPECT_EQ(got[1].level, 4);
  // The marker's line is compared by its beginning only: rfind with position 0 can match nowhere
  // but at the start.
  EXPECT_EQ(got[2].text.rfind("received command from Quillard: ", 0), 0u);
  EXPECT_EQ(port_->sent, (std::vector<std::string>{"A1A1D"}));
}

TEST_F(SomfyTest, LongLogTextsAreCutToOnePacketOf250Bytes) {
  const std::string mcmd(300, 'm');
  const auto got = Dispatch(testsupport::EncodeKeyValue({{"mcmd", mcmd}, {"addr", "A1"}}));
  ASSERT_EQ(got.size(), 1u) << Transcript(got);
  // The fixed words take 21 characters, so the 249 that are kept hold 228 of the 300 letters.
  EXPECT_EQ(got[0].text, ("unsupported command: " + mcmd).substr(0, 249));
  EXPECT_EQ(got[0].level, 4);
}

// Raw data may hold a carriage return, which a unit address may not: it passes through as one
// string, with no command letter added.
TEST_F(SomfyTest, RawDataGoesToTheInterfaceUnchangedWithoutALine) {
  const auto got = Dispatch(testsupport::EncodeCcmRaw("A1A1U\r"));
  EXPECT_EQ(port_->sent, (std::vector<std::string>{"A1A1U\r"}));
  EXPECT_TRUE(got.empty()) << Transcript(got);
}

TEST_F(SomfyTest, RepliesOfTheInterfaceAreIgnored) {
  Globals::gSomfy->PortDataAvailable("garbage\r");
  // Checked before Dispatch, which lowers the flag itself and would hide a quit caused by the
  // reply.
  EXPECT_FALSE(Globals::DoQuit);
  EXPECT_TRUE(Dispatch("").empty());
  EXPECT_TRUE(port_->sent.empty());
}

TEST_F(SomfyTest, PortErrorIsLoggedAndEndsTheDriver) {
  // The error is raised directly and the line awaited without Dispatch, since that would clear the
  // flag under test. The empty message leaves two blanks before the code in the expected line.
  Globals::gSomfy->PortError("", 104);
  EXPECT_TRUE(Globals::DoQuit);
  const auto line = stream_.WaitForLog("system error from somfy port");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "system error from somfy port:  104");
  EXPECT_EQ(line->level, 4);
}

TEST_F(SomfyTest, UnitCommandBeforeTheDriverObjectExistsIsLetPass) {
  // The unit handler stays installed, so the command still reaches it and it has to cope with the
  // null pointer.
  Globals::gSomfy.reset();
  const auto got = Dispatch(testsupport::EncodeKeyValue({{"mcmd", "ON"}, {"addr", "A1"}}));
  EXPECT_TRUE(got.empty()) << Transcript(got);
  EXPECT_TRUE(port_->sent.empty());
}

TEST(LogStackTrace, PrintsItsFrameOnStandardOutput) {
  testing::internal::CaptureStdout();
  Globals::LogStackTrace(std::runtime_error("boom"));
  // The whole output is compared, so the test also fixes that the exception's own text is not
  // printed there.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "stack trace begin\ndone logging the stack\n");
}

}  // namespace
