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
  // A length byte shorter than the payload: the end byte is still found a
  // few bytes on, and the decoder judges the frame.
  const std::string shortLength = Bytes("51 40 61 00 02 01 02 03 04 05 06 00 00 01 5C");
  // An unused byte between payload and end byte.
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
      {"length byte shorter than the payload", {shortLength}, {{Kind::Frame, shortLength}}},
      {"unused byte before the end byte", {trailing}, {{Kind::Frame, trailing}}},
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

TEST(FrameCutterTest, NoEndByteWithinTheUnusedBytesAllowedDropsTheMarker) {
  const std::string start = Bytes("51 40 61 00 01 07");
  const std::string filler(FrameCutter::kMaxTrailingBytes + 1, '\x00');
  FrameCutter cutter;
  const auto got = Cut({start + filler + kStatus}, cutter);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, Kind::NoEndByte);
  EXPECT_EQ(got[1].kind, Kind::Skipped);
  EXPECT_EQ(Show({got[2]}), Show({{Kind::Frame, kStatus}}));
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
