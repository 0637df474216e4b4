// The range-finder driver object, the dispatcher's answers and the reading
// watchdog, in this process: a real host socket talks to a fake host on
// loopback, the device's bytes are handed in as the port would hand them,
// and the event loop's clock is set by the test.
#include "drivers/rangefinder/max_sonar_parent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "drivers/rangefinder/app.h"
#include "drivers/rangefinder/globals.h"
#include "drivers/rangefinder/rows.h"
#include "hostlink/command_support.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "runtime/event_loop.h"
#include "runtime/tests/fake_clock.h"
#include "tests/support/host_packets.h"
#include "tests/support/in_process_driver.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HostPacket;
using testsupport::Transcript;

struct LogLine {
  int level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

void PrintTo(const LogLine& line, std::ostream* os) {
  *os << "(" << line.level << ", \"" << testsupport::Printable(line.text) << "\")";
}

class RangeFinderTest : public testsupport::InProcessDriverTest {
 protected:
  RangeFinderTest() : InProcessDriverTest({rangefinder::HostRow(), "MaxSonar:unit", "MaxSonar PNX connecting..."}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InProcessDriverTest::SetUp());
    seen_ = stream_.Pump().size();
    MakeSensor(3, 3);
  }

  void TearDown() override {
    Globals::gMaxSonarPort.reset();
    InProcessDriverTest::TearDown();
  }

  void MakeSensor(int window, int threshold) {
    Globals::gMaxSonarPort = std::make_unique<cMaxSonarParent>(rangefinder::FilterSettings{window, threshold});
  }
  cMaxSonarParent& Sensor() { return *Globals::gMaxSonarPort; }

  // The packets that reached the host since the last call: a marker line
  // sent after them proves that nothing earlier is still on its way.
  std::vector<HostPacket> NewPackets() {
    const std::string marker = "-- marker " + std::to_string(++markers_);
    QuillardSupport::QuillardSocket->SendLog(marker, 1);
    QuillardSupport::PollHost();
    EXPECT_TRUE(stream_.WaitForLog(marker)) << Transcript(stream_.Packets());
    std::vector<HostPacket> packets;
    const auto& all = stream_.Packets();
    for (size_t i = seen_; i < all.size(); ++i) {
      if (!(all[i].IsLog() && all[i].text == marker)) packets.push_back(all[i]);
    }
    seen_ = all.size();
    return packets;
  }

  // The ranges of the analog reports among `packets`, as their four digits.
  static std::vector<std::string> Reports(const std::vector<HostPacket>& packets) {
    std::vector<std::string> digits;
    for (const auto& p : packets) {
      if (p.kind == 'M') digits.push_back(p.raw.substr(12, 4));
    }
    return digits;
  }

  static std::vector<LogLine> Logs(const std::vector<HostPacket>& packets) {
    std::vector<LogLine> lines;
    for (const auto& p : packets) {
      if (p.IsLog()) lines.push_back({p.level, p.text});
    }
    return lines;
  }

  size_t seen_ = 0;
  int markers_ = 0;
};

std::string Frames(int range, int times) {
  char frame[8];
  std::snprintf(frame, sizeof frame, "R%03d\r", range);
  std::string all;
  for (int i = 0; i < times; ++i) all += frame;
  return all;
}

TEST_F(RangeFinderTest, FilteredRangeReachesTheHostAsTheAnalogPacketOfA1) {
  Sensor().PortDataAvailable(Frames(123, 4));
  const auto packets = NewPackets();
  ASSERT_EQ(Reports(packets), std::vector<std::string>{"007B"}) << Transcript(packets);
  const HostPacket& report = packets.front();
  EXPECT_EQ(report.raw, std::string("M\x11"
                                    "a\x01"
                                    "LX\x00"
                                    "0A00\x00"
                                    "007B\r",
                                    17));
  EXPECT_EQ(Sensor().LastReading(), 123);
}

TEST_F(RangeFinderTest, MovesBelowTheThresholdStayQuietAndMovesAtItAreReported) {
  Sensor().PortDataAvailable(Frames(100, 4));
  EXPECT_EQ(Reports(NewPackets()), std::vector<std::string>{"0064"});
  Sensor().PortDataAvailable(Frames(102, 3));
  EXPECT_EQ(Reports(NewPackets()), std::vector<std::string>{});
  Sensor().PortDataAvailable(Frames(103, 3));
  EXPECT_EQ(Reports(NewPackets()), std::vector<std::string>{"0067"});
  Sensor().PortDataAvailable(Frames(100, 3));
  EXPECT_EQ(Reports(NewPackets()), std::vector<std::string>{"0064"});
}

TEST_F(RangeFinderTest, BrokenFramesNeverEnterTheFilterAsZero) {
  MakeSensor(1, 1);
  Sensor().PortDataAvailable(Frames(100, 2));
  EXPECT_EQ(Reports(NewPackets()), std::vector<std::string>{"0064"});
  // A lost digit, an extra byte, letters and a minus sign: taken as numbers
  // they would read 0 (or worse) and move the range to nothing.
  Sensor().PortDataAvailable("R10\rR10x0\rR1X0\rR-10\rR100\r");
  const auto packets = NewPackets();
  EXPECT_EQ(Reports(packets), std::vector<std::string>{}) << Transcript(packets);
  EXPECT_EQ(Logs(packets), std::vector<LogLine>{}) << "outside debug mode drops are quiet";
}

// A sensor of the four-digit kind sends well-formed frames this driver does
// not read: the host hears it once, at level 2, and gets no range made up
// from them.
TEST_F(RangeFinderTest, FourDigitFramesAreSaidOnceAndNeverReported) {
  MakeSensor(1, 1);
  for (int second = 0; second < 3; ++second) Sensor().PortDataAvailable("R1234\rR1235\rR1236\rR1234\r");
  const auto packets = NewPackets();
  EXPECT_EQ(Reports(packets), std::vector<std::string>{}) << Transcript(packets);
  EXPECT_EQ(Logs(packets), (std::vector<LogLine>{{2, "MaxSonar: frames arrive that this driver does not read: "
                                                     "four-digit ranges (R1234), from a sensor of the finer-range "
                                                     "kind; no range is reported"}}));
  EXPECT_EQ(Sensor().LastReadingDate(), std::nullopt);
  Sensor().PortDataAvailable("R1234\r");
  EXPECT_EQ(Logs(NewPackets()), std::vector<LogLine>{}) << "said once, not per frame";
}

TEST_F(RangeFinderTest, DebugModeShowsWhatWasReadAndWhatWasDropped) {
  Globals::DebugMode = true;
  Sensor().PortDataAvailable("xyR045\rR10\rR1X0\r");
  const std::vector<LogLine> expected = {
      {4, "read (xyR045R10R1X0)"},
      {4, "MaxSonar: dropped 2 bytes before a frame"},
      {4, "MaxSonar: dropped a frame not closed by a carriage return (R10/13)"},
      {4, "MaxSonar: dropped a frame without three digits (R1X0/13)"},
  };
  EXPECT_EQ(Logs(NewPackets()), expected);
}

TEST_F(RangeFinderTest, TheLatestReadingIsTimedOnTheLoopsClock) {
  rt::FakeClock clock;
  EXPECT_EQ(Sensor().LastReadingDate(), std::nullopt);
  Sensor().PortDataAvailable(Frames(50, 1));
  const rt::TimePoint read_at = clock.Now();
  EXPECT_EQ(Sensor().LastReadingDate(), read_at);
  // A frame that holds no range is no sign of a working sensor.
  clock.Advance(5s);
  Sensor().PortDataAvailable("R5?0\rR12");
  EXPECT_EQ(Sensor().LastReadingDate(), read_at);
  Sensor().PortDataAvailable("3\r");
  EXPECT_EQ(Sensor().LastReadingDate(), clock.Now());
}

TEST_F(RangeFinderTest, PortErrorEndsTheDriverOnce) {
  Sensor().PortError("", 104);
  EXPECT_TRUE(Globals::DoQuit);
  Sensor().PortError("", 32);
  EXPECT_EQ(Logs(NewPackets()), (std::vector<LogLine>{{4, "MaxSonar port error: 104 restarting interface"}}));
}

// --- the reading watchdog, as the main loop runs it ---------------------

class WatchdogTest : public RangeFinderTest {
 protected:
  // Runs one watchdog period of main-loop turns; answers whether the loop
  // goes on after the last one.
  bool RunOnePeriod() {
    bool goes_on = true;
    for (int turn = 0; turn < rangefinder::ReadingWatchdog::kTurnsBetweenLooks && goes_on; ++turn) {
      goes_on = rangefinder::WatchReadings(watchdog_);
    }
    return goes_on;
  }

  rt::FakeClock clock_;
  rangefinder::ReadingWatchdog watchdog_;
};

TEST_F(WatchdogTest, NoDataYetIsLoggedEveryPeriodAndTheDriverRunsOn) {
  EXPECT_TRUE(RunOnePeriod());
  EXPECT_TRUE(RunOnePeriod());
  EXPECT_EQ(Logs(NewPackets()),
            (std::vector<LogLine>{{4, "MaxSonar: no data received yet."}, {4, "MaxSonar: no data received yet."}}));
}

// Frames that come but hold no reading this driver reads are no silence:
// the watchdog's line must not say that nothing was received.
TEST_F(WatchdogTest, FramesThatAreNotReadAreNotCalledNoData) {
  Sensor().PortDataAvailable("R1234\r");
  NewPackets();
  EXPECT_TRUE(RunOnePeriod());
  EXPECT_EQ(Logs(NewPackets()),
            (std::vector<LogLine>{{4, "MaxSonar: data arrives, but no reading this driver can read yet."}}));
}

TEST_F(WatchdogTest, ReadingsWithinTenSecondsKeepTheDriverRunning) {
  for (int period = 0; period < 3; ++period) {
    Sensor().PortDataAvailable(Frames(80, 1));
    clock_.Advance(10s);
    EXPECT_TRUE(RunOnePeriod()) << "period " << period;
  }
  EXPECT_EQ(Logs(NewPackets()), std::vector<LogLine>{});
}

TEST_F(WatchdogTest, ASilentSensorEndsTheDriverWithoutDoQuit) {
  Sensor().PortDataAvailable(Frames(80, 1));
  clock_.Advance(10s + 1ms);
  EXPECT_FALSE(RunOnePeriod());
  EXPECT_FALSE(Globals::DoQuit) << "the loop ends by the watchdog's answer alone";
  EXPECT_EQ(Logs(NewPackets()),
            (std::vector<LogLine>{{4, "MaxSonar: Timeout waiting for reading, port might be dead."}}));
}

// --- the dispatcher's answers --------------------------------------------

TEST_F(RangeFinderTest, UnitCommandGetsItsLineAndNoAcknowledgement) {
  CommandSupportModule::SetUnitHandler(rangefinder::AnswerUnitCommand);
  cQuillardCommand command;
  ASSERT_TRUE(
      command.InitFromCommonMessage(testsupport::EncodeCommon({.command = '2', .address1 = "0", .address2 = "0"})));
  CommandSupportModule::HandleIncomingCommand(command);
  const auto packets = NewPackets();
  EXPECT_EQ(packets.size(), 1u) << Transcript(packets);
  EXPECT_EQ(Logs(packets), (std::vector<LogLine>{{2, "got some other message"}}));
}

TEST_F(RangeFinderTest, QuitAndPingCloseThePortAndEndTheDriver) {
  struct Case {
    char letter;
    const char* line;
  };
  for (const Case& c : {Case{'Q', "The MaxSonar pnx has been asked to quit. (command quit)"},
                        Case{'P', "The MaxSonar pnx has been asked to quit. (command ping)"}}) {
    Globals::DoQuit = false;
    testsupport::RecordingPort* closing = InstallRecordingPort();
    CommandSupportModule::SetQuitAction(rangefinder::CloseDevicePort);
    // Made here rather than read from the wire: the reader takes a "Q" on
    // the wire for a "P" with a low-battery mark.
    cQuillardCommand command;
    command.fCCM = true;
    command.Command = std::string(1, c.letter);
    CommandSupportModule::HandleIncomingCommand(command);
    EXPECT_TRUE(Globals::DoQuit) << c.letter;
    EXPECT_EQ(closing->closes, 1) << c.letter;
    EXPECT_EQ(Logs(NewPackets()), (std::vector<LogLine>{{2, c.line}})) << c.letter;
  }
}

TEST_F(RangeFinderTest, PingBeforeThePortExistsOnlyEndsTheDriver) {
  CommandSupportModule::SetQuitAction(rangefinder::CloseDevicePort);
  cQuillardCommand command;
  ASSERT_TRUE(command.InitFromCommonMessage(testsupport::EncodeCcm('P')));
  CommandSupportModule::HandleIncomingCommand(command);
  EXPECT_TRUE(Globals::DoQuit);
}

}  // namespace
