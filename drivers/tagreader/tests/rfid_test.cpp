// The reader object in this process: a real host socket talks to a fake
// host on loopback, chunks are handed in as the device port would, and the
// event loop's clock is set by the test, so time-outs need no waiting.
#include "drivers/tagreader/rfid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drivers/tagreader/rows.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "tests/support/host_packets.h"
#include "tests/support/in_process_driver.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testsupport::HostPacket;
using testsupport::Transcript;
using Lines = std::vector<std::string>;

// Sent() reads until it meets this text, so no log line expected from the reader may be equal to
// it.
const std::string kMarker = "-- end of case --";

// Each test builds its own cRFID and hands it chunks or calls ProcessTimeouts directly; no event
// loop turn drives it. Sent() then reads back what reached the fake host, and Advance() is the one
// way time passes.
class ReaderTest : public testsupport::InProcessDriverTest {
 protected:
  ReaderTest() : InProcessDriverTest({tagreader::HostRow(), "RFID:unit", "RFID PNX connecting..."}) {}

  void SetUp() override {
    // A fatal failure inside the base SetUp only returns from that function. The macro makes this
    // one stop too, so the clock is not installed on a half-built fixture.
    ASSERT_NO_FATAL_FAILURE(InProcessDriverTest::SetUp());
    rt::EventLoop::Instance().SetClock([this] { return now_; });
  }

  void TearDown() override {
    // The installed clock holds this fixture's address. It is taken out before the fixture is
    // destroyed, or the shared event loop would be left calling into a dead object.
    rt::EventLoop::Instance().SetClock({});
    InProcessDriverTest::TearDown();
  }

  // Taking seconds as a double lets 4.1s, 8s and 1ms all be passed. The cast truncates to whole
  // clock ticks, so a fractional step may land a tick short; the 1 ms steps that cross a time-out
  // are far larger than that.
  void Advance(std::chrono::duration<double> by) { now_ += std::chrono::duration_cast<rt::Clock::duration>(by); }

  // Everything the reader sent the host since the last call, one line per
  // packet: "RFIDSense <addr>", "RFIDNoSense <addr>" or "L<level> <text>".
  Lines Sent() {
    // The marker goes out through the same socket as the reader's own packets, after them. Once it
    // arrives, everything sent earlier has arrived too, so an empty result means that nothing was
    // sent and not that the test looked too soon.
    QuillardSupport::QuillardSocket->SendLog(kMarker, 1);
    Lines lines;
    for (;;) {
      // The predicate accepts every packet, so none is skipped and the lines keep the order of
      // sending.
      const auto packet = stream_.WaitForPacket([](const HostPacket&) { return true; });
      if (!packet) {
        ADD_FAILURE() << "the marker never came; got:\n" << Transcript(stream_.Packets());
        return lines;
      }
      if (packet->IsLog() && packet->text == kMarker) return lines;
      if (packet->IsKeyValue()) {
        EXPECT_EQ(packet->keys.size(), 2u) << "a report has mcmd and addr only: " << testsupport::Describe(*packet);
        lines.push_back(packet->Key("mcmd") + " " + packet->Key("addr"));
      } else {
        lines.push_back("L" + std::to_string(packet->level) + " " + packet->text);
      }
    }
  }

  rt::TimePoint now_{std::chrono::hours(1000)};
};

// One reader gets all chunks in order, and `sent` is compared as a whole: a missing, extra or
// swapped line fails the case.
struct ChunkCase {
  const char* name;
  std::string type;
  std::vector<std::string> chunks;
  Lines sent;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name; without
// it a failure would show the struct's raw bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ReaderChunks : public ReaderTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ReaderChunks, ReportsWhatTheFramesHold) {
  const ChunkCase& c = GetParam();
  // The clock stands still and no sweep is run here, so the time-out of 10 never yields an
  // RFIDNoSense line in this table.
  cRFID reader(c.type, 10);
  for (const auto& chunk : c.chunks) reader.PortDataAvailable(chunk);
  EXPECT_EQ(Sent(), c.sent);
}

// As a complete Parallax frame this is dropped for not being ten characters, with no line outside
// debug mode. It never waits as unfinished data, so the "made no tag frame" line is not expected
// either.
const std::string kLongTag(70000, '7');

// A chunk is cut completely before its tags are reported, so the discard line comes first even
// where the noise lies between two frames. Orvo identifiers double in length as hex: 35000 bytes
// make the 70000 in the expected line. The 201 dropped bytes are the line feed and 200 times 'x'.
// The literal with the zero byte is split after \x00 because the digits 5678 would otherwise be
// read as part of the escape, and it needs the s suffix to keep what follows the zero.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderChunks,
    ::testing::Values(
        ChunkCase{"ParallaxAfterStrayBytes",
                  "TypeParallax",
                  {"xy\n0123456789\r"},
                  {"L4 RFID: discarded 2 bytes outside a tag frame", "RFIDSense 0123456789"}},
        ChunkCase{"ParallaxSeenAgainWithinTheTimeOutIsNotReportedAgain",
                  "TypeParallax",
                  {"\n0123456789\r", "\n0123456789\r\n0123456789\r"},
                  {"RFIDSense 0123456789"}},
        ChunkCase{"ParallaxSplitAcrossReads", "TypeParallax", {"\n01234", "56789", "\r"}, {"RFIDSense 0123456789"}},
        ChunkCase{"ParallaxTwoFramesInOrder",
                  "typeparallax",
                  {"\n0000000002\r\n0000000001\r"},
                  {"RFIDSense 0000000002", "RFIDSense 0000000001"}},
        // A Parallax tag is ten characters 0-9 and A-F; any other frame is
        // line noise (a debug line says so).
        ChunkCase{"ParallaxFramesThatAreNoTagAreDropped",
                  "TypeParallax",
                  {"\n\r\n \r\n0123456789A\r\n012345678\r\n01234567ab\r\n012345678G\r\n01234\x00" "5678\r"s,
                   "\n" + kLongTag + "\r\n0123456789\r"},
                  {"RFIDSense 0123456789"}},
        ChunkCase{"ParallaxNoiseBetweenFrames",
                  "TypeParallax",
                  {"\n000000000A\r\x02\xff\n000000000B\r"s},
                  {"L4 RFID: discarded 2 bytes outside a tag frame", "RFIDSense 000000000A", "RFIDSense 000000000B"}},
        ChunkCase{"ParallaxFrameThatNeverEndsIsDropped",
                  "TypeParallax",
                  {"\n" + std::string(200, 'x'), "\n000000000A\r"},
                  {"L4 RFID: dropped 201 bytes that made no tag frame", "RFIDSense 000000000A"}},
        ChunkCase{"OrvoTagTooLongForAReportIsDroppedWhole",
                  "TypeOrvo",
                  {std::string(35000, '\x01') + " \x02 "},
                  {"L4 RFID: dropped a tag of 70000 bytes, too long for a host report", "RFIDSense 02"}},
        ChunkCase{"OrvoFrameAsHex", "TypeOrvo", {"\x12\x34 "}, {"RFIDSense 1234"}},
        ChunkCase{"OrvoSplitAcrossReads", "TYPEORVO", {"\x01", "\xab", " "}, {"RFIDSense 01AB"}},
        ChunkCase{
            "OrvoBlankInsideTheIdentifierSplitsIt", "TypeOrvo", {"\x11\x20\x22 "}, {"RFIDSense 11", "RFIDSense 22"}},
        ChunkCase{"OrvoTwoBlanksGiveTheEmptyTag", "TypeOrvo", {"\x0f  "}, {"RFIDSense 0F", "RFIDSense "}},
        ChunkCase{"OrvoBytesWithoutABlankAreDroppedPastTheLimit",
                  "TypeOrvo",
                  {std::string(100, 'x'), std::string(29, 'x'), "\x01 "},
                  {"L4 RFID: dropped 129 bytes that made no tag frame", "RFIDSense 01"}},
        ChunkCase{"UnknownTypeDiscardsEverythingAndSaysSoOnce",
                  "TypeAcme",
                  {"\n0123456789\r", "\x12\x34 ", "\n0123456789\r"},
                  {"L4 RFID: reader type (TypeAcme) is neither TypeParallax nor TypeOrvo; reader data is discarded"}},
        ChunkCase{"MissingTypeDiscardsEverything",
                  "",
                  {"\n0123456789\r"},
                  {"L4 RFID: reader type () is neither TypeParallax nor TypeOrvo; reader data is discarded"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The comparison is strict: at 4.1 + 5.9 = 10 s the tag is as old as its time-out and stays, and
// one millisecond later it goes. Going also removes it from the table, which is why the next sweep
// is silent and the next sighting counts as an arrival.
TEST_F(ReaderTest, ATagGoesAtTheFirstSweepPastItsTimeOut) {
  cRFID reader("TypeParallax", 10);
  reader.PortDataAvailable("\n0123456789\r");
  ASSERT_EQ(Sent(), Lines{"RFIDSense 0123456789"});

  Advance(4.1s);
  reader.ProcessTimeouts();
  Advance(5.9s);  // exactly the time-out: the tag stays
  reader.ProcessTimeouts();
  EXPECT_EQ(Sent(), Lines{});

  Advance(1ms);
  reader.ProcessTimeouts();
  EXPECT_EQ(Sent(), Lines{"RFIDNoSense 0123456789"});
  reader.ProcessTimeouts();
  EXPECT_EQ(Sent(), Lines{}) << "gone is said once";

  reader.PortDataAvailable("\n0123456789\r");
  EXPECT_EQ(Sent(), Lines{"RFIDSense 0123456789"}) << "a tag back in range arrives again";
}

TEST_F(ReaderTest, EverySightingPutsTheTimeOutOff) {
  cRFID reader("TypeOrvo", 10);
  reader.PortDataAvailable("\x01 ");
  // The rounds add up to 40 s, four times the time-out, yet each sweep follows a fresh sighting.
  // If a sighting did not renew the time, the sweep at 16 s would report the tag gone.
  for (int i = 0; i < 5; ++i) {
    Advance(8s);
    reader.PortDataAvailable("\x01 ");
    reader.ProcessTimeouts();
  }
  EXPECT_EQ(Sent(), Lines{"RFIDSense 01"});
}

TEST_F(ReaderTest, SeveralTagsGoInOneSweepEachWithItsReport) {
  cRFID reader("TypeOrvo", 0);
  reader.PortDataAvailable("\x03 \x01 \x02 ");
  // Arrivals keep the order of the byte stream (03, 01, 02), while the sweep below reports the
  // tags sorted by address (01, 02, 03).
  ASSERT_EQ(Sent(), (Lines{"RFIDSense 03", "RFIDSense 01", "RFIDSense 02"}));
  reader.ProcessTimeouts();
  EXPECT_EQ(Sent(), Lines{}) << "time-out 0 keeps a tag seen at the sweep's own moment";
  Advance(1ms);
  reader.ProcessTimeouts();
  EXPECT_EQ(Sent(), (Lines{"RFIDNoSense 01", "RFIDNoSense 02", "RFIDNoSense 03"}));
  EXPECT_EQ(reader.StateBuffer.Size(), 0u);
}

TEST_F(ReaderTest, AFullTableReportsTheTagSeenLongestAgoGone) {
  // The third argument is the table's capacity. When C arrives, A was last seen 2 s ago and B 1 s
  // ago, so A makes room. Its RFIDNoSense goes out before C's RFIDSense, so the host is told of
  // the loss although the 60 s time-out is far off.
  cRFID reader("TypeParallax", 60, 2);
  reader.PortDataAvailable("\n000000000A\r");
  Advance(1s);
  reader.PortDataAvailable("\n000000000B\r");
  Advance(1s);
  reader.PortDataAvailable("\n000000000C\r");
  EXPECT_EQ(Sent(), (Lines{"RFIDSense 000000000A", "RFIDSense 000000000B",
                           "L4 RFID: tag table full (2 tags); reporting the tag seen longest ago as gone: 000000000A",
                           "RFIDNoSense 000000000A", "RFIDSense 000000000C"}));
  EXPECT_FALSE(reader.StateBuffer.Contains("000000000A"));
}

TEST_F(ReaderTest, DebugModeLogsEveryChunkAsReadAndEveryFrameDropped) {
  Globals::DebugMode = true;
  cRFID reader("TypeParallax", 10);
  reader.PortDataAvailable("\n01234");
  reader.PortDataAvailable("56789\r\n12\r");
  // The raw chunk is logged before it is cut, so the second read line precedes the report it
  // completes. It has 10 bytes: five digits, a carriage return, a line feed, "12" and a carriage
  // return. The dropped frame counts as 2 because its line feed and carriage return are left out.
  EXPECT_EQ(Sent(), (Lines{"L4 read 6 bytes (\n01234)", "L4 read 10 bytes (56789\r\n12\r)", "RFIDSense 0123456789",
                           "L4 RFID: dropped a frame of 2 bytes that is no Parallax tag"}));
}

// The error only raises DoQuit and does not end the process on the spot, so the log line can still
// reach the host.
TEST_F(ReaderTest, PortErrorIsLoggedAndEndsTheDriver) {
  cRFID reader("TypeParallax", 10);
  reader.PortError("", 5);
  EXPECT_TRUE(Globals::DoQuit);
  EXPECT_EQ(Sent(), Lines{"L4 system error from RFID port:  5"});
}

}  // namespace
