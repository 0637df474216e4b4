/*
 * Feeds raw powerline uploads to a cPowerlineDecoder and compares the host packets and log lines
 * that come out. An upload is 0x5A, a count, a flag byte and the data bytes; the count covers the
 * flag byte and the data. The decoder keeps its address list from one upload to the next, so an
 * address can arrive in one upload and its function in a later one. The tests therefore give each
 * sequence its own decoder and pass its uploads in order.
 */
#include "cdrivers/powerusb/cm15_powerline.h"

#include <gtest/gtest.h>

#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/powerusb/cm15_profile.h"
#include "cdrivers/powerusb/tests/scripted_port.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A powerline report: flags, function, house and unit characters, level,
// raw level and extra byte.
std::string Report(std::uint8_t flags, char function, char house, char unit, std::uint8_t level = 0,
                   std::uint8_t raw = 0, std::uint8_t extra = 0) {
  // The flags stand first in this helper but after the unit in UnitFields, so the arguments are
  // reordered here.
  return testsupport::EncodeCReport(WithParams(UnitFields(function, house, unit, flags, level), raw, extra), "1s");
}

// Bit n of the flag byte marks data byte n as a function; a clear bit leaves an address or a
// parameter. In 5A 03 02 66 62 the count 3 is the flag byte plus two data bytes, and flag 0x02
// makes the second one, 0x62, the function ON for the address 0x66. What an unflagged byte means
// depends on the function after it: DIM and BRIGHT take the byte before them as their amount, an
// extended code the three before it.
TEST(Cm15PowerlineTest, UploadsBecomeReports) {
  struct Case {
    const char* name;
    // These go to one decoder in this order, so a row can test what is carried over between
    // uploads.
    std::vector<Bytes> uploads;
    std::vector<std::string> reports;
    std::vector<std::string> logs;
  };
  // The expected dim level is amount * 20 / 210 rounded down, then held between 1 and 20: 0x16 is
  // 22 and gives 2, 0x69 is 105 and gives 10, 0 is raised to 1 and 0xFF is held at 20. The raw
  // amount is reported unchanged beside it. Two addresses before OFF give two reports, both with
  // flags 0x82 instead of 0x80, while a preset dim or an extended code reports a single unit.
  const Case cases[] = {
      {"A1, then ON", {{0x5A, 0x02, 0x00, 0x66}, {0x5A, 0x02, 0x01, 0x62}}, {Report(0x80, '2', '0', '0')}, {}},
      {"A1 and ON in one upload", {{0x5A, 0x03, 0x02, 0x66, 0x62}}, {Report(0x80, '2', '0', '0')}, {}},
      {"A1 A2, then OFF", {{0x5A, 0x03, 0x00, 0x66, 0x6E}, {0x5A, 0x02, 0x01, 0x63}},
       {Report(0x82, '3', '0', '0'), Report(0x82, '3', '0', '1')}, {}},
      // The dim amount comes before DIM and BRIGHT, 0 to 210 from off to
      // full: ten to a dim, as the host's 20 steps (at least one).
      {"A1, then BRIGHT by 2 dims", {{0x5A, 0x02, 0x00, 0x66}, {0x5A, 0x03, 0x02, 0x16, 0x65}},
       {Report(0x80, '5', '0', '0', 2, 0x16)}, {}},
      {"A1 and DIM 0x69 in one upload", {{0x5A, 0x04, 0x04, 0x66, 0x69, 0x64}},
       {Report(0x80, '4', '0', '0', 10, 0x69)}, {}},
      {"DIM 0 reads as one step", {{0x5A, 0x04, 0x04, 0x66, 0x00, 0x64}}, {Report(0x80, '4', '0', '0', 1, 0)}, {}},
      {"BRIGHT 210 reads as twenty", {{0x5A, 0x04, 0x04, 0x66, 0xD2, 0x65}},
       {Report(0x80, '5', '0', '0', 20, 0xD2)}, {}},
      {"BRIGHT above 210 stays twenty", {{0x5A, 0x04, 0x04, 0x66, 0xFF, 0x65}},
       {Report(0x80, '5', '0', '0', 20, 0xFF)}, {}},
      {"All Units Off A", {{0x5A, 0x02, 0x01, 0x60}}, {Report(0x80, '0', '0', 'C')}, {}},
      {"address B1, then DIM of house A", {{0x5A, 0x04, 0x04, 0xE6, 0x46, 0x64}}, {}, {}},
      {"A1 A2, then preset dim 0 at code 0xA", {{0x5A, 0x04, 0x04, 0x66, 0x6E, 0xAA}},
       {Report(0x80, 'A', '0', '1', 5, 0x0A)}, {}},
      // Command, data, unit, then house and function.
      {"extended code of B3", {{0x5A, 0x05, 0x08, 0x31, 0x21, 0x02, 0xE7}}, {Report(0x80, '7', '1', '2', 0x21, 0x21, 0x31)}, {}},
      {"A1, then extended code of A2", {{0x5A, 0x06, 0x10, 0x66, 0x31, 0x22, 0x0E, 0x67}},
       {Report(0x80, '7', '0', '1', 0x22, 0x22, 0x31)}, {}},
      {"the next address starts a new list", {{0x5A, 0x04, 0x02, 0x66, 0x62, 0x6E}, {0x5A, 0x02, 0x01, 0x63}},
       {Report(0x80, '2', '0', '0'), Report(0x80, '3', '0', '1')}, {}},
      {"another house starts a new list", {{0x5A, 0x04, 0x04, 0x66, 0xE6, 0xE2}}, {Report(0x80, '2', '1', '0')}, {}},
      {"a ninth data byte is an address", {{0x5A, 0x0A, 0xFF, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x6E},
                                           {0x5A, 0x02, 0x01, 0x62}},
       {Report(0x80, '0', '0', 'C'), Report(0x80, '0', '0', 'C'), Report(0x80, '0', '0', 'C'), Report(0x80, '0', '0', 'C'),
        Report(0x80, '0', '0', 'C'), Report(0x80, '0', '0', 'C'), Report(0x80, '0', '0', 'C'), Report(0x80, '0', '0', 'C'),
        Report(0x80, '2', '0', '1')},
       {}},
      {"count above 10", {{0x5A, 0x0B, 0x01, 0x62}}, {}, {}},
      // The count promises more than arrived: only what arrived is decoded.
      {"short upload", {{0x5A, 0x05, 0x02, 0x66, 0x62}}, {Report(0x80, '2', '0', '0')},
       {"CM15: Powerline upload shorter than its count"}},
      {"DIM whose dim byte is missing", {{0x5A, 0x02, 0x01, 0x64}}, {},
       {"CM15: DIM or BRIGHT without its dim byte, dropped"}},
      // What came before belongs to the dropped code: no address is listed.
      {"extended code without its unit", {{0x5A, 0x04, 0x04, 0x31, 0x22, 0x67}, {0x5A, 0x02, 0x01, 0x62}}, {},
       {"CM15: Extended code without its three bytes, dropped"}},
      {"upload of one byte", {{0x5A}}, {}, {"CM15: Powerline upload without its count, dropped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostCapture host(kCM15Profile);
    // A fresh decoder for each row; an address left over from the row before would add reports to
    // this one.
    cPowerlineDecoder decoder;
    for (const Bytes& upload : c.uploads) decoder.DecodeUpload(upload.data(), upload.size());
    // Taken once and cut twice below, since reports and log lines share the same output.
    const std::string written = host.Take();
    EXPECT_EQ(CutHostPackets(written), c.reports);
    std::vector<std::string> logs;
    // With true the log packets are included as well; they start with 'L' and their text begins at
    // the fourth character.
    for (const std::string& packet : CutHostPackets(written, true)) {
      if (packet[0] == 'L') logs.push_back(packet.substr(3));
    }
    EXPECT_EQ(logs, c.logs);
  }
}

// Successive DIMs of one unit as a CM15A uploads them: each amount is the
// total so far on the 0 to 210 scale, never the (dims << 3) | 6 form that
// is sent.
TEST(Cm15PowerlineTest, CapturedSuccessiveDimsReadOneStepEach) {
  HostCapture host(kCM15Profile);
  cPowerlineDecoder decoder;
  // The address is uploaded once for all four DIMs, so the list has to outlive a function and be
  // dropped only when a new address follows.
  const Bytes address = {0x5A, 0x02, 0x00, 0x86};
  decoder.DecodeUpload(address.data(), address.size());
  // These are 11, 22, 33 and 44, which read as levels 1, 2, 3 and 4. Were the amounts added up
  // instead, the levels would be 1, 3, 6 and 10.
  const std::uint8_t amounts[] = {0x0B, 0x16, 0x21, 0x2C};
  for (const std::uint8_t amount : amounts) {
    const Bytes dim = {0x5A, 0x03, 0x02, amount, 0x84};
    decoder.DecodeUpload(dim.data(), dim.size());
  }
  const auto reports = CutHostPackets(host.Take());
  // Stops the test on a wrong count, because the loop uses the report's index to read the four
  // amounts.
  ASSERT_EQ(reports.size(), 4u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    // Character 8 of a report is the function, 11 the level and 12 the raw amount.
    EXPECT_EQ(reports[i][8], '4');
    EXPECT_EQ(static_cast<std::uint8_t>(reports[i][11]), i + 1);
    EXPECT_EQ(static_cast<std::uint8_t>(reports[i][12]), amounts[i]);
  }
}

// The same address repeated still takes one place each time, so 27 copies of 0x66 fill the list.
// The last two are dropped, each with its own log line, and the ones already listed stay usable.
TEST(Cm15PowerlineTest, AddressListIsBounded) {
  HostCapture host(kCM15Profile);
  cPowerlineDecoder decoder;
  // 27 addresses of house A in three uploads, then ON.
  for (int upload = 0; upload < 3; ++upload) {
    // A count of 10 is the largest the decoder accepts: the flag byte and nine data bytes. The
    // ninth has no flag bit and is taken as an address.
    Bytes bytes = {0x5A, 0x0A, 0x00};
    for (int i = 0; i < 9; ++i) bytes.push_back(0x66);
    decoder.DecodeUpload(bytes.data(), bytes.size());
  }
  EXPECT_EQ(decoder.AddressCount(), cPowerlineDecoder::kMaxAddresses);
  const Bytes on = {0x5A, 0x02, 0x01, 0x62};
  decoder.DecodeUpload(on.data(), on.size());
  const std::string written = host.Take();
  // ON yields one report for each listed address, duplicates included.
  EXPECT_EQ(CutHostPackets(written).size(), cPowerlineDecoder::kMaxAddresses);
  std::size_t dropped = 0;
  for (const std::string& packet : CutHostPackets(written, true)) {
    if (packet[0] == 'L' && packet.substr(3) == "CM15: Too many addresses before a function, address dropped") {
      ++dropped;
    }
  }
  EXPECT_EQ(dropped, 2u);
}

}  // namespace
