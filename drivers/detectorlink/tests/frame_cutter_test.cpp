#include "drivers/detectorlink/frame_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/detectorlink/tests/hex_bytes.h"
#include "runtime/text.h"

namespace detectorlink {
namespace {

using detectorlink_test::Bytes;
using detectorlink_test::Frame;
using Kind = FrameCutter::Piece::Kind;

struct Expected {
  Kind kind;
  std::string bytes;
};

std::string Show(const std::vector<Expected>& pieces) {
  static const char* names[] = {"Frame", "Skipped", "NoEndByte", "Overflow"};
  std::string shown;
  for (const auto& p : pieces) {
    shown += std::string(names[static_cast<int>(p.kind)]) + "(" + rt::Hexify(p.bytes) + ")\n";
  }
  return shown;
}

// Feeds the chunks one by one, taking every piece after each, as the driver does.
std::vector<Expected> Cut(const std::vector<std::string>& chunks, FrameCutter& cutter) {
  std::vector<Expected> got;
  for (const auto& chunk : chunks) {
    cutter.Add(chunk);
    while (auto piece = cutter.Next()) got.push_back({piece->kind, piece->bytes});
  }
  return got;
}

const std::string kStatus = Frame("61", "01 02 03 04 05 06 00 00 01");
const std::string kOther = Frame("6A", "11 12 13 14 15 16 00 00 00");

std::vector<std::string> OneByteEach(const std::string& bytes) {
  std::vector<std::string> chunks;
  for (char c : bytes) chunks.emplace_back(1, c);
  return chunks;
}

TEST(FrameCutterTest, CutsFramesOutOfTheStream) {
  // A detector whose WVID holds the end byte value, and a payload with a
  // start marker inside: both stay inside their frame.
  const std::string endByteInId = Frame("61", "01 02 03 04 5C 5C 00 00 01");
  const std::string markerInPayload = Frame("61", "51 40 61 00 09 06 00 00 01");
  // A length byte that does not match the payload: the frame does not end
  // where it says and is given up, marker and all.
  const std::string shortLength = Bytes("51 40 61 00 02 01 02 03 04 05 06 00 00 01 5C");
  const std::string trailing = Bytes("51 40 61 00 01 07 AA 5C");
  struct Row {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Expected> pieces;
  };
  const Row rows[] = {
      {"one frame", {kStatus}, {{Kind::Frame, kStatus}}},
      {"two frames in one read", {kStatus + kOther}, {{Kind::Frame, kStatus}, {Kind::Frame, kOther}}},
      {"a frame byte by byte", OneByteEach(kStatus), {{Kind::Frame, kStatus}}},
      {"garbage and a stray end byte before a frame",
       {Bytes("00 5C FF") + kStatus},
       {{Kind::Skipped, Bytes("00 5C FF")}, {Kind::Frame, kStatus}}},
      {"garbage between frames",
       {kStatus + Bytes("5C 5C 01") + kOther},
       {{Kind::Frame, kStatus}, {Kind::Skipped, Bytes("5C 5C 01")}, {Kind::Frame, kOther}}},
      {"start marker split across reads",
       {Bytes("07 51"), kStatus.substr(1)},
       {{Kind::Skipped, Bytes("07")}, {Kind::Frame, kStatus}}},
      {"end byte value inside the ids", {endByteInId}, {{Kind::Frame, endByteInId}}},
      {"start marker inside the payload", {markerInPayload}, {{Kind::Frame, markerInPayload}}},
      {"length byte shorter than the payload, then a frame",
       {shortLength + kStatus},
       {{Kind::NoEndByte, shortLength.substr(0, 8)}, {Kind::Skipped, shortLength.substr(2)}, {Kind::Frame, kStatus}}},
      {"a byte between payload and end byte", {trailing}, {{Kind::NoEndByte, trailing.substr(0, 7)}}},
      {"a frame not yet complete waits", {kStatus.substr(0, 10)}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FrameCutter cutter;
    const auto got = Cut(row.chunks, cutter);
    EXPECT_EQ(Show(got), Show(row.pieces));
  }
}

TEST(FrameCutterTest, AFrameWithoutItsEndByteIsDroppedAndTheFramesAfterItAreKept) {
  // The length byte says 255: the end byte would have to follow 255 payload
  // bytes. Once enough bytes are there without it, the marker is given up and
  // the frames that came meanwhile are still found.
  const std::string damaged = Bytes("51 40 61 00 FF 01 02");
  const std::string noise(280, '\x00');
  FrameCutter cutter;
  const auto got = Cut({damaged + noise + kStatus + kOther}, cutter);
  ASSERT_EQ(got.size(), 4u) << Show(got);
  EXPECT_EQ(got[0].kind, Kind::NoEndByte);
  EXPECT_EQ(got[0].bytes.substr(0, damaged.size()), damaged);
  EXPECT_EQ(got[1].kind, Kind::Skipped);
  EXPECT_EQ(got[1].bytes, damaged.substr(2) + noise);
  EXPECT_EQ(Show({got[2], got[3]}), Show({{Kind::Frame, kStatus}, {Kind::Frame, kOther}}));
}

// A byte lost on the radio link, at every place of a frame between two good
// ones: only the damaged frame is lost, whether the frames come in one read
// or byte by byte, and no frame is made of its bytes and the next one's.
TEST(FrameCutterTest, AFrameWithALostByteIsTheOnlyOneLost) {
  const std::string second = Frame("61", "0D 0C 0B 0A 31 00 00 00 01");
  const std::string third = Frame("6A", "21 22 23 24 25 26 00 00 01");
  for (size_t k = 0; k < second.size(); ++k) {
    SCOPED_TRACE("byte " + std::to_string(k) + " lost");
    std::string damaged = second;
    damaged.erase(k, 1);
    const std::string stream = kStatus + damaged + third + kOther;
    for (const bool byteByByte : {false, true}) {
      FrameCutter cutter;
      const auto got = Cut(byteByByte ? OneByteEach(stream) : std::vector<std::string>{stream}, cutter);
      std::vector<Expected> frames;
      for (const auto& piece : got) {
        if (piece.kind == Kind::Frame) frames.push_back(piece);
      }
      EXPECT_EQ(Show(frames), Show({{Kind::Frame, kStatus}, {Kind::Frame, third}, {Kind::Frame, kOther}}))
          << (byteByByte ? "byte by byte" : "one read");
      EXPECT_EQ(cutter.PendingBytes(), 0u);
    }
  }
}

// A damaged length byte that asks for more bytes than follow does not hold
// up the frames already there.
TEST(FrameCutterTest, AFrameWaitingForMoreIsGivenUpOnceAWholeFrameFollows) {
  const std::string longLength = Bytes("51 40 61 00 F0 01 02 03");
  FrameCutter cutter;
  const auto got = Cut({longLength + kStatus}, cutter);
  ASSERT_EQ(got.size(), 3u) << Show(got);
  EXPECT_EQ(got[0].kind, Kind::NoEndByte);
  EXPECT_EQ(got[0].bytes.substr(0, longLength.size()), longLength);
  EXPECT_EQ(Show({got[1], got[2]}), Show({{Kind::Skipped, longLength.substr(2)}, {Kind::Frame, kStatus}}));
}

TEST(FrameCutterTest, BytesWithoutAStartMarkerAreDroppedAtTheBound) {
  FrameCutter cutter;
  std::vector<Expected> got;
  // Many reads of bytes that never start a frame: what is held stays bounded.
  for (int i = 0; i < 200; ++i) {
    cutter.Add(std::string(100, '\x5C'));
    while (auto piece = cutter.Next()) got.push_back({piece->kind, piece->bytes});
    ASSERT_LE(cutter.PendingBytes(), FrameCutter::kMaxPendingBytes);
  }
  ASSERT_FALSE(got.empty());
  for (const auto& piece : got) {
    EXPECT_EQ(piece.kind, Kind::Overflow);
    EXPECT_GT(piece.bytes.size(), FrameCutter::kMaxPendingBytes);
  }
  // A frame after the flood is cut as usual.
  cutter.Add(kStatus);
  auto next = cutter.Next();
  ASSERT_TRUE(next);
  if (next->kind == Kind::Skipped) next = cutter.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(Show({{next->kind, next->bytes}}), Show({{Kind::Frame, kStatus}}));
}

TEST(FrameCutterTest, AtTheBoundAFirstHalfOfAMarkerIsKept) {
  FrameCutter cutter;
  cutter.Add(std::string(FrameCutter::kMaxPendingBytes, '\x00') + "\x51");
  auto dropped = cutter.Next();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->kind, Kind::Overflow);
  EXPECT_EQ(dropped->bytes.size(), FrameCutter::kMaxPendingBytes);
  cutter.Add(kStatus.substr(1));
  const auto frame = cutter.Next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(Show({{frame->kind, frame->bytes}}), Show({{Kind::Frame, kStatus}}));
}

}  // namespace
}  // namespace detectorlink
