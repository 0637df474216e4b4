// Host packets cut off the stream however their bytes are split across
// reads and turns.
#include "cdrivers/common/host_packet_assembler.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/host_stream.h"
#include "cdrivers/common/tests/packet_bytes.h"

namespace {

// Feeds `stream` in pieces of the given sizes (the last one repeated) and
// answers the packets that came out whole, and the last outcome.
struct Fed {
  // Copies, since the assembler's own packet is reused for the next one.
  std::vector<std::string> packets;
  // Stays kPartial when the stream is empty and nothing is fed.
  HostRead last = HostRead::kPartial;
};
// Add() stops at the end of a packet and tells through `taken` how much it used, so the inner loop
// offers the rest of the piece again until it is used up. A refused length ends the feeding at
// once, with the remaining bytes not offered.
Fed FeedInPieces(HostPacketAssembler& assembler, const std::string& stream, std::vector<std::size_t> pieces) {
  Fed fed;
  std::size_t at = 0;
  std::size_t piece = 0;
  while (at < stream.size()) {
    // With pieces {15, 1} the first turn feeds 15 bytes and the later ones 1 each; the last piece
    // shrinks to what the stream still has.
    const std::size_t size = std::min(pieces[std::min(piece++, pieces.size() - 1)], stream.size() - at);
    std::size_t used = 0;
    while (used < size) {
      std::size_t taken = 0;
      fed.last = assembler.Add(reinterpret_cast<const std::uint8_t*>(stream.data()) + at + used, size - used, taken);
      used += taken;
      if (fed.last == HostRead::kPacket) fed.packets.push_back(AsText(assembler.Packet().Data(0, kHostPacketMax)));
      if (fed.last == HostRead::kBadLength) return fed;
    }
    at += size;
  }
  return fed;
}

TEST(HostPacketAssemblerTest, PacketsComeOutWholeHoweverTheStreamIsCut) {
  // The four packets make 83 bytes. A cut of 17 carries the first byte of the second packet along
  // with the first packet, and 500 feeds everything at once. The two-byte packet is a header with
  // no data.
  const std::vector<std::string> expected = {HostPacketOfLength('1', 16), HostPacketOfLength('2', 62),
                                             std::string("X\x02", 2), HostPacketOfLength('3', 3)};
  std::string stream;
  for (const std::string& packet : expected) stream += packet;
  const std::vector<std::vector<std::size_t>> cuts = {{1}, {2}, {3}, {15, 1}, {17}, {1, 200}, {500}};
  for (const auto& cut : cuts) {
    HostPacketAssembler assembler(62);
    const Fed fed = FeedInPieces(assembler, stream, cut);
    EXPECT_EQ(fed.packets, expected) << "first piece " << cut.front();
    EXPECT_EQ(fed.last, HostRead::kPacket);
    EXPECT_FALSE(assembler.HasPartialPacket());
  }
}

TEST(HostPacketAssemblerTest, RefusedLengthBytes) {
  struct Case { std::string stream; HostRead last; };
  // With a longest packet of 62, a length of 63 is refused, and so are 0 and 1, which do not even
  // cover the two header bytes. The last row has 61 of its 62 bytes and is still waiting.
  const Case cases[] = {
      {HostPacketOfLength('1', 63), HostRead::kBadLength},
      {std::string("X\x00", 2), HostRead::kBadLength},
      {std::string("X\x01", 2), HostRead::kBadLength},
      {std::string("X\xFF", 2), HostRead::kBadLength},
      {HostPacketOfLength('1', 62).substr(0, 61), HostRead::kPartial},
  };
  for (const auto& c : cases) {
    HostPacketAssembler assembler(62);
    EXPECT_EQ(FeedInPieces(assembler, c.stream, {1}).last, c.last) << static_cast<int>(c.stream[1]);
  }
}

TEST(HostPacketAssemblerTest, NothingOfAnEarlierPacketShowsInALaterOne) {
  HostPacketAssembler assembler(62);
  std::string longer = HostPacketOfLength('7', 30);
  // Fills the bytes that the five-byte packet after it does not cover, so anything left over would
  // show as 'Q'.
  for (std::size_t i = 9; i < 29; ++i) longer[i] = 'Q';
  // The literal is split because "abc" would otherwise be read as part of the hex escape. In
  // pieces of 7, the fifth piece holds the end of the first packet and the whole second one.
  const Fed fed = FeedInPieces(assembler, longer + std::string("X\x05" "abc", 5), {7});
  ASSERT_EQ(fed.packets.size(), 2u);
  EXPECT_EQ(assembler.Packet().length, 5u);
  for (std::size_t i = 5; i < 30; ++i) EXPECT_EQ(assembler.Packet()[i], 0) << i;
}

TEST(StreamTest, APacketInPiecesWaitsAcrossReadsAndLeavesTheNextInTheStream) {
  HostStream host;
  HostPacketAssembler assembler(62);
  host.Send(HostPacketOfLength('1', 16).substr(0, 5));
  // The socket is a blocking one and the rest has not been sent yet, so a read that waited for it
  // would hang the test here.
  EXPECT_EQ(assembler.ReadFrom(host.DriverSide()), HostRead::kPartial);
  EXPECT_TRUE(assembler.HasPartialPacket());
  host.Send(HostPacketOfLength('1', 16).substr(5) + HostPacketOfLength('2', 16));
  ASSERT_EQ(assembler.ReadFrom(host.DriverSide()), HostRead::kPacket);
  EXPECT_EQ(AsText(assembler.Packet().Data(0, 64)), HostPacketOfLength('1', 16));
  // The second packet was not taken with the first.
  ASSERT_EQ(assembler.ReadFrom(host.DriverSide()), HostRead::kPacket);
  EXPECT_EQ(AsText(assembler.Packet().Data(0, 64)), HostPacketOfLength('2', 16));
}

TEST(StreamTest, TheHostClosingMidPacketIsTheEndOfTheLink) {
  HostStream host;
  HostPacketAssembler assembler(62);
  host.Send(HostPacketOfLength('1', 16).substr(0, 9));
  EXPECT_EQ(assembler.ReadFrom(host.DriverSide()), HostRead::kPartial);
  host.Close();
  // The nine bytes already held must not hide the end of the stream behind another kPartial.
  EXPECT_EQ(assembler.ReadFrom(host.DriverSide()), HostRead::kClosed);
}

}  // namespace
