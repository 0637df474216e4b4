// The frames the driver builds, byte for byte, and the checksum rule.
#include "cdrivers/meshline/zw_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "cdrivers/meshline/tests/frame_bytes.h"

namespace {

using namespace zw;
using zwtest::AsHex;
using zwtest::Frame;
using zwtest::Hex;

// The checksum is FF XORed with each byte from LEN to the last data byte. For 01 03 01 05 F8 that
// is FF ^ 03 ^ 01 ^ 05 = F8, and XORing in F8 itself leaves 0, which is what the second check
// relies on.
TEST(ZWFrameTest, ChecksumOfKnownFrames) {
  // Frames whose checksums are known from the controller's own traffic.
  const char* frames[] = {
      "01 03 01 05 F8",
      "01 03 00 20 DC",
      "01 04 01 13 01 E8",
      "01 08 00 13 0C 02 84 08 05 63",
      "01 09 00 04 00 05 03 20 03 63 B4",
  };
  for (const char* text : frames) {
    const auto bytes = Hex(text);
    // The span leaves out SOF and the checksum: of five bytes it takes the three from index 1.
    EXPECT_EQ(ZWChecksum(std::span(bytes).subspan(1, bytes.size() - 2)), bytes.back()) << text;
    // A good frame checks to 0 over LEN to the checksum.
    EXPECT_EQ(ZWChecksum(std::span(bytes).subspan(1)), 0) << text;
  }
}

TEST(ZWFrameTest, CatalogueFrames) {
  struct Case {
    const char* name;
    ZWFrame frame;
    std::string expected;  // SOF to the last data byte; checksum appended
  };
  // The configuration rows pin how the value picks its width: 200 and -2 fit one byte (C8, FE),
  // 1000 and 65535 take two, and 65536 is the first to need four. The byte before the value gives
  // that width, and LEN grows with it from 0C to 0D to 0F. Values go high byte first, as in 3600 =
  // 00 0E 10 of the wake-up interval. Replicate turns 7 into 00 and does not copy it through.
  const Case cases[] = {
      {"discovery", NetworkDiscoveryFrame(), "01 03 00 02"},
      {"protocol info", NodeProtocolInfoFrame(7), "01 04 00 41 07"},
      {"reset", ClearControllerFrame(), "01 03 00 42"},
      {"add, high power", AddNodeFrame(true), "01 04 00 4A 81"},
      {"add", AddNodeFrame(false), "01 04 00 4A 01"},
      {"remove", RemoveNodeFrame(), "01 04 00 4B 01"},
      {"stop add or remove", StopAddRemoveFrame(), "01 03 00 05"},
      // Every SEND_DATA ends with the transmit options and a callback id;
      // requests that need no callback ask for none with id 0.
      {"manufacturer", ManufacturerGetFrame(9, 0x31), "01 09 00 13 09 02 72 04 05 31"},
      {"wake-up interval", WakeUpIntervalFrame(8, 3600, 1), "01 0D 00 13 08 06 84 04 00 0E 10 01 05 00"},
      {"configuration, one byte", ConfigurationSetFrame(5, 3, 200), "01 0C 00 13 05 05 70 04 03 01 C8 05 00"},
      {"configuration, negative", ConfigurationSetFrame(5, 3, -2), "01 0C 00 13 05 05 70 04 03 01 FE 05 00"},
      {"configuration, two bytes", ConfigurationSetFrame(5, 5, 1000), "01 0D 00 13 05 06 70 04 05 02 03 E8 05 00"},
      {"configuration, 65535", ConfigurationSetFrame(5, 5, 65535), "01 0D 00 13 05 06 70 04 05 02 FF FF 05 00"},
      {"configuration, four bytes", ConfigurationSetFrame(5, 5, 65536),
       "01 0F 00 13 05 08 70 04 05 04 00 01 00 00 05 00"},
      {"association set", AssociationSetFrame(4, 1, 2), "01 0B 00 13 04 04 85 01 01 02 05 00"},
      {"association get", AssociationGetFrame(4, 1, 0x32), "01 0A 00 13 04 03 85 02 01 05 32"},
      {"replicate on", ReplicateFrame(1), "01 04 00 50 01"},
      {"replicate off", ReplicateFrame(7), "01 04 00 50 00"},
      {"no more information", WakeUpNoMoreInformationFrame(12), "01 09 00 13 0C 02 84 08 05 00"},
      {"basic set", BasicSetFrame(5, 0xFF, 0x21), "01 0A 00 13 05 03 20 01 FF 05 21"},
      {"basic get", BasicGetFrame(4, 0x22), "01 09 00 13 04 02 20 02 05 22"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsHex(c.frame.Bytes()), AsHex(Frame(c.expected))) << c.name;
  }
  // Spelled out with its checksum, so one frame is compared without the Frame helper.
  EXPECT_EQ(AsHex(NetworkDiscoveryFrame().Bytes()), "01 03 00 02 FE");
}

// The XOR rule would give F2 here, so FF makes the frame a bad one on purpose: a live controller
// refuses it, and that refusal is the sign of life the ping needs.
TEST(ZWFrameTest, PingEndsWithFFInPlaceOfItsChecksum) {
  EXPECT_EQ(AsHex(PingFrame(0x33).Bytes()), "01 09 00 13 01 02 20 02 05 33 FF");
}

TEST(ZWFrameTest, BodyLongerThanTheSendBufferMakesNoFrame) {
  // SOF, LEN and the checksum add three bytes to a body, so this one is a single byte too long,
  // and dropping one fills the buffer exactly. LEN then reads two less than the size, as it counts
  // neither SOF nor itself.
  std::vector<std::uint8_t> body(kSendBufferSize - 2, 0x11);
  ZWFrame frame;
  EXPECT_FALSE(MakeFrame(body, frame));
  body.pop_back();
  ASSERT_TRUE(MakeFrame(body, frame));
  EXPECT_EQ(frame.size, kSendBufferSize);
  EXPECT_EQ(frame.Len(), kSendBufferSize - 2);
}

TEST(ZWFrameTest, ReceivedFrameIsReadOnlyWhereItHoldsBytes) {
  const auto bytes = Hex("01 05 00 13 21 00 C9");
  const cRxFrame frame(bytes);
  EXPECT_TRUE(frame.Has(5));
  EXPECT_FALSE(frame.Has(6));  // the checksum is not data
  EXPECT_EQ(frame[5], 0x00);
  // An index past the end reads as 0, the same value byte 5 really holds, so only Has can tell a
  // missing byte from a zero one.
  EXPECT_EQ(frame[40], 0x00);
  EXPECT_EQ(frame.Function(), 0x13);
}

}  // namespace
