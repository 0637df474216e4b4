/*
 * Builds frames from hex text, runs them through FrameDecoder::Decode and compares the optional
 * unit report and the log lines that come back. Status and Fault make frames for one fixed unit,
 * and Report makes the answer expected for it. What the decoder remembers of a unit decides later
 * answers, so each table row gets a new decoder, and the frames of a Step list go through it in
 * order.
 */
#include "drivers/detectorlink/frame_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/detectorlink/tests/hex_bytes.h"

namespace detectorlink {

// gtest finds PrintTo by argument-dependent lookup, so this overload and the next must stay out of
// the unnamed namespace below; from in there a failed comparison would not print with them.
void PrintTo(const UnitReport& r, std::ostream* os) {
  *os << r.addr << (r.present ? " ON" : " OFF") << (r.firstReport ? " UpDt" : "") << (r.lowBattery ? " Batt" : "");
}
void PrintTo(const LogLine& l, std::ostream* os) { *os << (l.debugOnly ? "[debug] " : "") << l.text; }

namespace {

using detectorlink_test::Bytes;
using detectorlink_test::Frame;

// Unit 04030201/0605: payload bytes 1-6 read back to front per id.
const std::string kIds = "01 02 03 04 05 06";
const std::string kAddr = "040302010605";

// The status is the ninth payload byte, after six id bytes and two zero bytes, which makes exactly
// the 9 bytes a status frame needs.
std::string Status(const std::string& status, const std::string& type = "61") {
  return Frame(type, kIds + " 00 00 " + status);
}
std::string Fault(const std::string& code) { return Frame("63", kIds + " 00 00 " + code); }

std::optional<UnitReport> Report(bool present, bool first, bool battery) {
  return UnitReport{kAddr, present, first, battery};
}

// A sequence of frames into one decoder and the report each one gives.
struct Step {
  std::string frame;
  std::optional<UnitReport> report;
};

TEST(FrameDecoderTest, ReportsPresenceAndTheLowBatteryMarkOverTime) {
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  // Fault 02 after status 01 expects the first-report mark again: (true, true, false) is followed
  // by (true, true, true). Status FE has bit 0 clear and means absent, while 03 has it set and
  // means present.
  const Row rows[] = {
      {"first report, repeat, change",
       {{Status("01"), Report(true, true, false)},
        {Status("01"), std::nullopt},
        {Status("00"), Report(false, false, false)},
        {Status("00"), std::nullopt}}},
      {"0x6A is a status frame too",
       {{Status("01", "6A"), Report(true, true, false)}, {Status("00", "6A"), Report(false, false, false)}}},
      {"only bit 0 of the status byte counts",
       {{Status("FE"), Report(false, true, false)}, {Status("03"), Report(true, false, false)}}},
      {"low battery of a known unit is reported at once and marks later reports",
       {{Status("01"), Report(true, true, false)},
        {Fault("02"), Report(true, true, true)},
        {Status("00"), Report(false, false, true)}}},
      {"fault code 0 clears the mark without a report",
       {{Status("01"), Report(true, true, false)},
        {Fault("02"), Report(true, true, true)},
        {Fault("00"), std::nullopt},
        {Status("00"), Report(false, false, false)}}},
      {"low battery of an unknown unit waits for its first report",
       {{Fault("02"), std::nullopt}, {Status("01"), Report(true, true, true)}}},
      {"other faults change nothing",
       {{Fault("04"), std::nullopt},
        {Status("01"), Report(true, true, false)},
        {Fault("01"), std::nullopt},
        {Status("01"), std::nullopt}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows use the same unit, so a decoder kept from an earlier row would already know it, and
    // a row's first status would no longer count as a first report.
    FrameDecoder decoder;
    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      EXPECT_EQ(decoder.Decode(row.steps[i].frame).report, row.steps[i].report);
    }
  }
}

// Payload bytes 4 to 1 give FE005CAB and bytes 6 to 5 give 0A5C. Two payload bytes equal the
// closing byte 5C, so a decoder that ended the payload at the first 5C would fail here.
TEST(FrameDecoderTest, AddressIsTheWapIdThenTheWvidInUpperCaseHex) {
  FrameDecoder decoder;
  const auto out = decoder.Decode(Frame("61", "AB 5C 00 FE 5C 0A 00 00 01"));
  ASSERT_TRUE(out.report);
  EXPECT_EQ(out.report->addr, "FE005CAB0A5C");
}

TEST(FrameDecoderTest, LinesOfEachFrameKind) {
  const std::string fault = "WAPID: 04030201 WVID: 0605 quillard unit address: " + kAddr + " fault: ";
  struct Row {
    const char* name;
    std::string frame;
    std::vector<LogLine> lines;
  };
  // The status byte is logged in hex without a leading zero, 0A as ( A), while the traffic flow
  // payload keeps two digits for each byte. The low battery line is expected although the new
  // decoder has had no status from the unit.
  const Row rows[] = {
      {"status",
       Status("01"),
       {{"realtime status message received x61", true},
        {"WAP ID: 04030201 WVID: 0605 quillard unit address is " + kAddr, true},
        {"status byte value is ( 1)", true},
        {"VehicalSense is true", true}}},
      {"status 0x6A, vehicle absent",
       Status("0A", "6A"),
       {{"realtime status message received x6A", true},
        {"WAP ID: 04030201 WVID: 0605 quillard unit address is " + kAddr, true},
        {"status byte value is ( A)", true},
        {"VehicalSense is false", true}}},
      {"traffic flow", Frame("62", "01 0A FF"), {{"periodic traffic flow message received ( 01 0A FF)"}}},
      {"unknown type", Frame("70", "01"), {{"unknown packet type from Rosim (70)"}}},
      {"low battery", Fault("02"), {{"Rosim error message", true}, {"received low battery message for " + kAddr}}},
      {"no fault", Fault("00"), {{"Rosim error message", true}}},
      {"fault 1", Fault("01"), {{"Rosim error message", true}, {fault + "1 - poor communication"}}},
      {"fault 3", Fault("03"), {{"Rosim error message", true}, {fault + "3 - WVD out of operating temperature range"}}},
      {"fault 4", Fault("04"), {{"Rosim error message", true}, {fault + "4 - Shell of WVD broken"}}},
      {"fault 5", Fault("05"), {{"Rosim error message", true}, {fault + "5 - WVD out of working warning"}}},
      {"fault 9", Fault("09"), {{"Rosim error message", true}, {fault + "9 - unknown fault code"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FrameDecoder decoder;
    EXPECT_EQ(decoder.Decode(row.frame).lines, row.lines);
  }
}

// A damaged frame makes up no unit: nothing is reported or remembered, and
// the line says why.
TEST(FrameDecoderTest, ShortFramesReportNothing) {
  struct Row {
    const char* name;
    std::string frame;
    std::string line;
  };
  // The count in the line is of the bytes before the closing 5C: in the third row the length byte
  // claims 9, but 3 are there. In the last row the frame ends at its fourth byte, and the length
  // would be the fifth.
  const Row rows[] = {
      {"status payload of 8 bytes", Frame("61", "01 02 03 04 05 06 00 00"),
       "Rosim: malformed frame, payload of 8 bytes where 9 are needed; nothing reported ( 51 40 61 00 08 01 02 03 04 "
       "05 06 00 00 5C)"},
      {"fault payload of 2 bytes", Frame("63", "01 02"),
       "Rosim: malformed frame, payload of 2 bytes where 9 are needed; nothing reported ( 51 40 63 00 02 01 02 5C)"},
      {"length byte beyond the frame", Bytes("51 40 61 00 09 01 02 03 5C"),
       "Rosim: malformed frame, payload of 3 bytes where 9 are needed; nothing reported ( 51 40 61 00 09 01 02 03 5C)"},
      {"no room for a length", Bytes("51 40 61 5C"), "Rosim: frame too short to decode ( 51 40 61 5C)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FrameDecoder decoder;
    const auto out = decoder.Decode(row.frame);
    EXPECT_FALSE(out.report);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), (LogLine{row.line, false}));
    // The second address is what the ids give with bytes 5 and 6 read as zero.
    EXPECT_FALSE(decoder.IsKnown(kAddr));
    EXPECT_FALSE(decoder.IsKnown("040302010000"));
  }
}

}  // namespace
}  // namespace detectorlink
