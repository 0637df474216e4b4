/*
 * Feeds hand-made interface reports to a cPlinkReceiver and compares what reaches the host.
 * HostCapture collects the packets and log texts, ScriptedPlinkPort the reports written back to
 * the interface. Port state, ping time and ping count are globals, so the fixture sets the state
 * to 3, in which reports are decoded, and back to 0 afterwards. A receiver remembers the addresses
 * it has heard and later commands depend on them, so the traffic tables build a new one for each
 * case, while the power line test walks a single receiver through its steps in order.
 */
#include "cdrivers/linkusb/plink_receive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/linkusb/plink_profile.h"
#include "cdrivers/linkusb/plink_reports.h"
#include "cdrivers/linkusb/tests/scripted_plink_port.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kSignal = 0x5C;

// In an ordinary report the first letter is the house and the second an address (upper case A to
// P) or a command (lower case). Preset dim uses the first letter for the level instead.
PlinkReport Heard(char first, char second, std::uint8_t signal = kSignal) {
  return {0x01, signal, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
}
PlinkReport Status(bool lineUp) { return {0x80, static_cast<std::uint8_t>(lineUp ? 0x01 : 0x00)}; }

// A host report: bytes 0 to 15 with the fixed ones filled in.
std::string Report(std::uint8_t trans, char unitClass, std::uint8_t flags, char function, char house, char unit,
                   std::uint8_t level, std::uint8_t b12, std::uint8_t b13, char b14, std::uint8_t signal) {
  // The last two bytes go in as a string built from a character list, not from a C string, so a
  // signal of zero would still be kept.
  testsupport::CHostFields fields =
      WithInterface(WithParams(UnitFields(function, house, unit, flags, level), b12, b13), 'P', unitClass);
  fields.transaction = trans;
  return testsupport::EncodeCReport(fields, std::string{b14, static_cast<char>(signal)});
}
// The form expected for commands reported once for each listed unit, such as ON and OFF: level 1,
// and a transaction number that counts up from 0.
std::string UnitReport(std::uint8_t trans, std::uint8_t flags, char function, char house, char unit) {
  return Report(trans, 'x', flags, function, house, unit, 1, 'P', 'p', 'S', kSignal);
}

class PlinkReceiveTest : public testing::Test {
 protected:
  PlinkReceiveTest() : host_(kPlinkProduct2.profile) {
    PCT.portState = 3;
    PingTime = 60;
    PCT.debugMode = 1;
  }
  // PCT and PingTime outlive the fixture, so they are put back here for whatever test runs next.
  ~PlinkReceiveTest() override {
    PCT.portState = 0;
    PingTime = 60;
  }

  // Packets written to the host since the last call: log texts after their
  // tag, other packets as they stand.
  void Take(std::vector<std::string>& packets, std::vector<std::string>& logs) {
    // Taking empties the capture, so a test that checks both packets and logs must do it with one
    // call. Packets() and Logs() each throw the other kind away.
    const std::string bytes = host_.Take();
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
      const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
      // The length byte counts the whole packet, its first two bytes included. A value below 2
      // would stall or misplace the walk, and one past the end would read a cut-off packet, so
      // both end it.
      if (length < 2 || at + length > bytes.size()) break;
      if (bytes[at] == 'L') {
        // Three bytes of packet header and nine of tag are skipped: a log packet of 30 bytes gives
        // a text of 18.
        logs.push_back(bytes.substr(at + 3 + 9, length - 3 - 9));  // after "PlinkCU: "
      } else {
        packets.push_back(bytes.substr(at, length));
      }
      at += length;
    }
  }
  std::vector<std::string> Packets() {
    std::vector<std::string> packets, logs;
    Take(packets, logs);
    return packets;
  }
  std::vector<std::string> Logs() {
    std::vector<std::string> packets, logs;
    Take(packets, logs);
    return logs;
  }

  HostCapture host_;
  ScriptedPlinkPort port_;
};

TEST_F(PlinkReceiveTest, HandshakeAfterTheOpen) {
  PCT.portState = 0;
  PCT.debugMode = 0;
  cPlinkReceiver receiver(port_);
  // The first write fails with 4, which leaves the port state at 0 so that the next report starts
  // the handshake again.
  port_.writeResults = {4};
  receiver.PlinkInputService(Status(true));
  EXPECT_EQ(PCT.portState, 0);
  EXPECT_EQ(Logs(), (std::vector<std::string>{"USB Powerlinc device found", "Error initializing PowerLinc Rx Threshold)"}));

  // The next report tries again.
  receiver.PlinkInputService(Status(true));
  // The scripted port does not record failed writes, so these three reports all come from the
  // second attempt.
  EXPECT_EQ(port_.writes, (std::vector<PlinkReport>{{0x20, 0x04, 0x1E}, {0x20, 0x71}, {0x20, 0x08}}));
  EXPECT_EQ(port_.pauses, std::vector<std::chrono::milliseconds>{1000ms});
  EXPECT_EQ(PCT.portState, 1);
  EXPECT_EQ(Logs(), std::vector<std::string>{"USB Powerlinc device found"});

  // Handshake reports are not decoded.
  receiver.PlinkInputService(Heard('A', 'A'));
  EXPECT_EQ(PCT.portState, 3);
  EXPECT_EQ(Logs(), std::vector<std::string>{"USB Powerlinc device initialized"});
  EXPECT_EQ(receiver.AddressCount(), 0u);
}

TEST_F(PlinkReceiveTest, PowerlineTrafficReachesTheHost) {
  struct Case {
    const char* name;
    std::vector<PlinkReport> heard;
    std::vector<std::string> reports;
  };
  std::vector<PlinkReport> sixteen;
  // Seventeen addresses are heard: units A to P and then A once more in place of Q. The repeat
  // must not add an entry, so OFF gives sixteen reports, numbered 0 to 15.
  for (char unit = 'A'; unit <= 'Q'; ++unit) sixteen.push_back(Heard('C', unit == 'Q' ? 'A' : unit));
  std::vector<std::string> sixteenReports;
  sixteen.push_back(Heard('C', 'k'));
  for (int i = 0; i < 16; ++i) {
    sixteenReports.push_back(UnitReport(static_cast<std::uint8_t>(i), 0x82, '3', '2', "0123456789ABCDEF"[i]));
  }
  // Flags are 0x80 when the command meets one listed address and 0x82 when it meets several. For
  // preset dim the level is counted from the letter M, so M gives 0 and P gives 3, and house and
  // unit come from the last address heard. The letter d is reported as function A and l as B. A
  // bad letter, as in the last two cases, also empties the list, so the ON after it reports
  // nothing.
  const Case cases[] = {
      {"A1, then ON", {Heard('A', 'A'), Heard('A', 'c')}, {UnitReport(0, 0x80, '2', '0', '0')}},
      {"A1 and A2, then ON", {Heard('A', 'A'), Heard('A', 'B'), Heard('A', 'c')},
       {UnitReport(0, 0x82, '2', '0', '0'), UnitReport(1, 0x82, '2', '0', '1')}},
      {"A1 twice, then OFF", {Heard('A', 'A'), Heard('A', 'A'), Heard('A', 'k')}, {UnitReport(0, 0x80, '3', '0', '0')}},
      {"the list stays for a second command", {Heard('A', 'A'), Heard('A', 'c'), Heard('A', 'o')},
       {UnitReport(0, 0x80, '2', '0', '0'), UnitReport(1, 0x80, '4', '0', '0')}},
      {"an address after a command starts a new list", {Heard('A', 'A'), Heard('A', 'c'), Heard('A', 'B'), Heard('A', 'g')},
       {UnitReport(0, 0x80, '2', '0', '0'), UnitReport(1, 0x80, '5', '0', '1')}},
      {"an address of another house starts a new list", {Heard('A', 'A'), Heard('B', 'C'), Heard('B', 'c')},
       {UnitReport(0, 0x80, '2', '1', '2')}},
      {"ON for house B, list of house A", {Heard('A', 'A'), Heard('B', 'c')}, {}},
      {"ON without an address", {Heard('A', 'c')}, {}},
      {"preset dim, level letter M", {Heard('A', 'A'), Heard('M', 'd')},
       {Report('0', 'X', 0x80, 'A', '0', '0', 0, 'P', 'p', '1', kSignal)}},
      {"preset dim, level letter P, last address", {Heard('A', 'A'), Heard('A', 'C'), Heard('P', 'l')},
       {Report('0', 'X', 0x80, 'B', '0', '2', 3, 'P', 'p', '1', kSignal)}},
      {"preset dim without an address", {Heard('M', 'd')}, {}},
      {"All Units Off, house B", {Heard('B', 'm', 0x21)}, {Report('0', 'X', 0x80, '0', '1', '1', 'L', 'P', 'p', 'S', 0x21)}},
      {"status request after A3", {Heard('A', 'C'), Heard('A', 'j')},
       {Report('0', 'X', 0x80, 'F', '0', '2', 'L', 'P', 'p', 'S', kSignal)}},
      {"all sixteen listed addresses", sixteen, sixteenReports},
      {"house letter @", {Heard('A', 'A'), Heard('@', 'A'), Heard('A', 'c')}, {}},
      {"letter q", {Heard('A', 'A'), Heard('A', 'q'), Heard('A', 'c')}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new receiver gives each case an empty address list and transaction numbers that start at
    // 0.
    cPlinkReceiver receiver(port_);
    for (const PlinkReport& report : c.heard) receiver.PlinkInputService(report);
    EXPECT_EQ(Packets(), c.reports);
  }
  // Decoding traffic must not write anything back to the interface.
  EXPECT_TRUE(port_.writes.empty());
}

TEST_F(PlinkReceiveTest, MalformedTrafficIsLogged) {
  struct Case {
    const char* name;
    std::vector<PlinkReport> heard;
    std::string log;
  };
  const Case cases[] = {
      {"house letter @", {Heard('@', 'A')}, "Bad house Code"},
      {"house letter a", {Heard('a', 'c')}, "Bad house Code"},
      {"letter q", {Heard('A', 'q')}, "Not command or address"},
      {"digit", {Heard('A', '1')}, "Not command or address"},
      {"ON for another house", {Heard('A', 'A'), Heard('B', 'c')}, "House code List failure"},
      {"preset dim without address", {Heard('M', 'd')}, "Received Preset Dim command without address"},
      {"unknown report", {{0x22, 0x01}}, "Unrecognized header type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cPlinkReceiver receiver(port_);
    for (const PlinkReport& report : c.heard) receiver.PlinkInputService(report);
    const auto logs = Logs();
    // The wanted text is searched for among all the logs, because other texts may be logged along
    // with it.
    EXPECT_NE(std::find(logs.begin(), logs.end(), c.log), logs.end()) << ::testing::PrintToString(logs);
  }
  cPlinkReceiver receiver(port_);
  // Sixteen different addresses fill the list. The next one is refused even though it repeats A1,
  // which a list with room would have accepted silently.
  for (char unit = 'A'; unit <= 'P'; ++unit) receiver.PlinkInputService(Heard('A', unit));
  // Drops the texts logged so far, so that the check below sees just the one for the seventeenth
  // address.
  Logs();
  receiver.PlinkInputService(Heard('A', 'A'));
  EXPECT_EQ(Logs(), std::vector<std::string>{"Too many addresses before a command, address dropped"});
  EXPECT_EQ(receiver.AddressCount(), 16u);
}

TEST_F(PlinkReceiveTest, ExtendedCodes) {
  // The sender puts seven stream bytes in its first report and one in its second, but the
  // interface delivers six and two. Stream byte 6, which is sent.first[7], therefore moves to the
  // front of the second half.
  const PlinkExtendedReports sent = PlinkExtendedCode(0, 2, 0x22, 0x31);
  // The halves carry different signal bytes to show which one is passed on: the host report ends
  // in 0x4E, from the first half.
  PlinkReport half0{0x40, 0x4E}, half1{0x40, 0x11};
  for (int i = 0; i < 6; ++i) half0[2 + i] = sent.first[1 + i];
  half1[2] = sent.first[7];
  half1[3] = sent.second[1];
  const PlinkReport end{0x41};
  struct Case {
    const char* name;
    std::vector<PlinkReport> heard;
    std::vector<std::string> reports;
    std::string log;
  };
  // The number in the log tells the breaks apart: 0 for a half too many, 1 for an end that comes
  // too early, 2 for two halves that do not decode. In the last case the ON after the extended
  // code finds no address, so the extended report stands alone.
  const Case cases[] = {
      {"two halves and the end", {half0, half1, end}, {Report('0', 'X', 0x80, '7', '0', '2', 0x22, 0x22, 0x31, '1', 0x4E)}, ""},
      {"a third half", {half0, half1, half0, end}, {}, "Extended Code Protocol Break (0)"},
      {"the end after one half", {half0, end}, {}, "Extended Code Protocol Break (1)"},
      {"no start code", {PlinkReport{0x40, 0x4E, 0x66}, half1, end}, {}, "Extended Code Protocol Break (2)"},
      {"an address list is dropped", {Heard('A', 'A'), half0, half1, end, Heard('A', 'c')},
       {Report('0', 'X', 0x80, '7', '0', '2', 0x22, 0x22, 0x31, '1', 0x4E)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cPlinkReceiver receiver(port_);
    for (const PlinkReport& report : c.heard) receiver.PlinkInputService(report);
    std::vector<std::string> packets, logs;
    Take(packets, logs);
    EXPECT_EQ(packets, c.reports);
    if (!c.log.empty()) {
      EXPECT_NE(std::find(logs.begin(), logs.end(), c.log), logs.end()) << ::testing::PrintToString(logs);
    }
  }
}

TEST_F(PlinkReceiveTest, PowerLineFailureAndReturn) {
  // The literal is split after each hex escape because an escape takes in every hex digit that
  // follows: \x10 would otherwise swallow a01. The second byte, 0x10, is the packet's length of
  // 16.
  const std::string failed = std::string("E\x10" "a01-\x80" "8E------s");
  const std::string restored = std::string("E\x10" "a01-\x80" "9E------s");
  struct Step {
    bool lineUp;
    std::vector<std::string> packets;
    std::vector<std::string> logs;
    int pingTime;
  };
  // The steps build on each other. A dead line reaches the host only when a second report confirms
  // it, and its return only if the failure was reported, so the third step sends nothing while the
  // seventh sends the restored packet.
  const Step steps[] = {
      {true, {}, {}, 60},
      // One report of a dead line is looked at again after 5 seconds.
      {false, {}, {}, 5},
      {true, {}, {}, 60},
      {false, {}, {}, 5},
      {false, {failed}, {}, 10},
      {false, {}, {"Powerlines are still down"}, 10},
      {true, {restored}, {}, 60},
      {true, {}, {}, 60},
  };
  cPlinkReceiver receiver(port_);
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(i++);
    // Cleared before every step to show that each status report, line up or down, sets the count
    // back to 5.
    PCT.pingCount = 0;
    receiver.PlinkInputService(Status(step.lineUp));
    std::vector<std::string> packets, logs;
    Take(packets, logs);
    EXPECT_EQ(packets, step.packets);
    EXPECT_EQ(logs, step.logs);
    EXPECT_EQ(PingTime, step.pingTime);
    EXPECT_EQ(PCT.pingCount, 5);
  }
}

}  // namespace
