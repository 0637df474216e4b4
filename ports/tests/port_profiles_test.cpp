/*
 * Checks the settings that each program's device port runs with, serial and TCP, against values
 * written out here. Two parameterized tests look up a program's row with PortProfileFor and
 * compare it field by field, so a change to a row has to be made here too. Two further tests cover
 * programs that borrow another's row and the way the active row follows the installed program.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "ports/port_profile.h"

namespace ports {
namespace {

using hostlink::Program;

// The expected values of one program's serial settings. Data bits and parity have no field because
// the test requires 8 and none for each program listed.
struct SerialRow {
  const char* name;
  Program program;
  const char* prefix;
  int baud;
  int stop_bits;
  bool dtr;
  std::optional<std::string> opened_line;
  FlushReport flush;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SerialRow. Without it a failing case would be shown as raw bytes.
void PrintTo(const SerialRow& row, std::ostream* os) { *os << row.name; }

class SerialRowTest : public testing::TestWithParam<SerialRow> {};

TEST_P(SerialRowTest, MatchesTheProgram) {
  const SerialRow& want = GetParam();
  const SerialProfile& got = PortProfileFor(want.program).serial;
  EXPECT_EQ(got.failurePrefix, want.prefix);
  // The profile stores an index into the rates, not the rate itself. Converting it lets the rows
  // state plain baud values such as 9600.
  EXPECT_EQ(rt::BaudForRateIndex(got.rateIndex), want.baud);
  EXPECT_EQ(got.dataBits, 8);
  EXPECT_EQ(got.parity, rt::Parity::None);
  EXPECT_EQ(got.stopBits, want.stop_bits);
  EXPECT_EQ(got.assertsDtr, want.dtr);
  EXPECT_EQ(got.openedLine, want.opened_line);
  EXPECT_EQ(got.flushReport, want.flush);
}

// The name field becomes the last part of the test's name, so it must be unique within the list
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Programs, SerialRowTest,
    testing::Values(
        SerialRow{"Thermostat", Program::ThermoLine, "qTherm: ", 9600, 1, true, std::nullopt, FlushReport::ByteCount},
        SerialRow{"Detector", Program::DetectorLink, "Rosim: ", 38400, 1, true, std::nullopt, FlushReport::ByteCount},
        SerialRow{"Board", Program::BoardLine, "arduino: ", 9600, 1, true, std::nullopt, FlushReport::ByteCount},
        SerialRow{"TagReader", Program::TagReader, "RFID: ", 9600, 1, false, "RFID opened port!\r",
                  FlushReport::ByteCount},
        SerialRow{"RangeFinder", Program::RangeFinder, "MaxSonar: ", 9600, 1, false, std::nullopt,
                  FlushReport::ByteCount},
        SerialRow{"Meter", Program::MeterLine, "Multimeter: ", 4800, 1, true, std::nullopt, FlushReport::Bytes},
        SerialRow{"Shade", Program::ShadeLine, "somfy: ", 9600, 1, true, std::nullopt, FlushReport::ByteCount}),
    [](const testing::TestParamInfo<SerialRow>& info) { return info.param.name; });

// Here row_name only labels the test, while name is the expected text in the profile. An empty
// event_line or open_line_level means that the program logs no such line, which differs from an
// empty text or level 0.
struct NetworkRow {
  const char* row_name;
  Program program;
  const char* name;
  int wait_ticks;
  bool debug_lines;
  bool address_lines;
  std::optional<std::string> event_line;
  bool drops_first_chunk;
  std::optional<int> open_line_level;
  int failure_level;
  FlushReport flush;
};

void PrintTo(const NetworkRow& row, std::ostream* os) { *os << row.row_name; }

class NetworkRowTest : public testing::TestWithParam<NetworkRow> {};

TEST_P(NetworkRowTest, MatchesTheProgram) {
  const NetworkRow& want = GetParam();
  const NetworkProfile& got = PortProfileFor(want.program).network;
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.openWaitTicks, want.wait_ticks);
  EXPECT_EQ(got.logsOpenDebugLines, want.debug_lines);
  EXPECT_EQ(got.logsAddressLines, want.address_lines);
  EXPECT_EQ(got.connectionEventLine, want.event_line);
  EXPECT_EQ(got.dropsLongFirstChunk, want.drops_first_chunk);
  EXPECT_EQ(got.openLineLevel, want.open_line_level);
  EXPECT_EQ(got.failureLevel, want.failure_level);
  EXPECT_EQ(got.flushReport, want.flush);
}

// The two rows that drop a long first chunk also name an event line, which the dropping depends
// on. The Meter row has neither, logs no debug lines on opening and reports nothing when flushed.
INSTANTIATE_TEST_SUITE_P(
    Programs, NetworkRowTest,
    testing::Values(NetworkRow{"Thermostat", Program::ThermoLine, "qTherm", 600, true, false,
                               "qTherm Device connection event. ", false, 2, 4, FlushReport::ByteCount},
                    NetworkRow{"Board", Program::BoardLine, "arduino", 600, true, false,
                               "arduino Device connection event. ", false, 2, 2, FlushReport::ByteCount},
                    NetworkRow{"TagReader", Program::TagReader, "RFID", 5400, true, false,
                               "RFID Device connection event. ", true, std::nullopt, 2, FlushReport::ByteCount},
                    NetworkRow{"RangeFinder", Program::RangeFinder, "MaxSonar", 5400, true, true,
                               "MaxSonar IP Device connection event. ", true, std::nullopt, 2, FlushReport::ByteCount},
                    NetworkRow{"Meter", Program::MeterLine, "Multimeter", 5400, false, false, std::nullopt, false,
                               std::nullopt, 2, FlushReport::Nothing},
                    NetworkRow{"Shade", Program::ShadeLine, "somfy", 600, true, false,
                               "somfy Device connection event. ", false, std::nullopt, 2, FlushReport::ByteCount}),
    [](const testing::TestParamInfo<NetworkRow>& info) { return info.param.row_name; });

TEST(PortProfileTest, ProgramsWithoutADevicePortGetTheThermostatsRow) {
  for (const Program program : {Program::GatewayLink, Program::LampBridge}) {
    // Comparing addresses requires the very same row, not an equal copy, so PortProfileFor must
    // return a reference to a lasting object.
    EXPECT_EQ(&PortProfileFor(program), &PortProfileFor(Program::ThermoLine));
  }
}

// Installing a program through hostlink is enough to switch the port row, with no separate call
// for the port. A second install replaces the first.
TEST(PortProfileTest, TheActiveRowFollowsTheInstalledProgram) {
  hostlink::InstallProfile(Program::MeterLine);
  EXPECT_EQ(ActivePortProfile().program, Program::MeterLine);
  hostlink::InstallProfile(Program::RangeFinder);
  EXPECT_EQ(ActivePortProfile().program, Program::RangeFinder);
  // The installed program is global to the process, so the test leaves another one than its own
  // two cases active at the end.
  hostlink::InstallProfile(Program::GatewayLink);
}

}  // namespace
}  // namespace ports
