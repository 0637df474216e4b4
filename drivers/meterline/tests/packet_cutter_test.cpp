// Cutting the meter's stream into packets: whole packets across any split of
// the reads, a lock only where two windows in a row check, resynchronisation
// after a byte lost or added on the line, the fall-back to plain 9-byte
// cutting for a meter whose packets never check (and never after a lock),
// and the return to checking.
#include "drivers/meterline/packet_cutter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "drivers/meterline/display_packet.h"
#include "drivers/meterline/tests/meter_packets.h"

namespace meterline {
namespace {

using metertest::ClonePacket;
using metertest::Packet;
using Event = MeterPacketCutter::Event;

struct Collected {
  std::vector<std::string> values;
  std::vector<Event> events;
  size_t most_pending = 0;
};

// Feeds `stream` in reads of `read_size` bytes (0: one read) and collects
// the value text of every packet cut.
Collected Feed(MeterPacketCutter& cutter, const std::string& stream, size_t read_size = 0) {
  Collected got;
  const size_t step = read_size == 0 ? std::max<size_t>(stream.size(), 1) : read_size;
  for (size_t at = 0; at < stream.size(); at += step) {
    const auto cut = cutter.Add(std::string_view(stream).substr(at, step));
    for (const auto& packet : cut.packets) {
      EXPECT_EQ(packet.size(), kDisplayPacketBytes);
      got.values.push_back(ValueText(packet));
    }
    got.events.insert(got.events.end(), cut.events.begin(), cut.events.end());
    got.most_pending = std::max(got.most_pending, cutter.PendingBytes());
  }
  return got;
}

Collected Feed(const std::string& stream, size_t read_size = 0) {
  MeterPacketCutter cutter;
  return Feed(cutter, stream, read_size);
}

std::string Readings(const std::vector<std::string>& shown) {
  std::string stream;
  for (const auto& s : shown) stream += Packet(0, s);
  return stream;
}

std::string CloneReadings(int count) {
  std::string stream;
  for (int i = 0; i < count; ++i) stream += ClonePacket(0, "1.00" + std::to_string(i % 10));
  return stream;
}

TEST(MeterPacketCutter, WholePacketsWhateverTheReads) {
  const std::string stream = Readings({"1.234", "2.345", "3.456"});
  for (size_t read : {0, 1, 2, 5, 8, 9, 10, 20}) {
    SCOPED_TRACE(read);
    const auto got = Feed(stream, read);
    EXPECT_EQ(got.values, (std::vector<std::string>{"1.234", "2.345", "3.456"}));
    EXPECT_TRUE(got.events.empty());
    EXPECT_LT(got.most_pending, 2 * kDisplayPacketBytes);
  }
}

TEST(MeterPacketCutter, TheFirstPacketWaitsForTheSecondToCheck) {
  MeterPacketCutter cutter;
  const std::string a = Packet(0, "1.234"), b = Packet(0, "2.345");
  EXPECT_TRUE(cutter.Add(a).packets.empty());
  EXPECT_FALSE(cutter.Locked());
  EXPECT_EQ(cutter.Add(b).packets, (std::vector<std::string>{a, b}));
  EXPECT_TRUE(cutter.Locked());
  EXPECT_EQ(cutter.PendingBytes(), 0u);
}

TEST(MeterPacketCutter, OnceLockedEightBytesWaitForTheNinth) {
  MeterPacketCutter cutter;
  const std::string packet = Packet(0, "1.234");
  ASSERT_EQ(cutter.Add(packet + packet).packets.size(), 2u);
  EXPECT_TRUE(cutter.Add(packet.substr(0, 8)).packets.empty());
  EXPECT_EQ(cutter.PendingBytes(), 8u);
  EXPECT_EQ(cutter.Add(packet.substr(8)).packets, std::vector<std::string>{packet});
  EXPECT_EQ(cutter.PendingBytes(), 0u);
}

TEST(MeterPacketCutter, TwentyBytesGiveTwoPacketsAndKeepTwo) {
  MeterPacketCutter cutter;
  const std::string stream = Readings({"1.234", "2.345", "3.456"});
  const auto cut = cutter.Add(stream.substr(0, 20));
  EXPECT_EQ(cut.packets.size(), 2u);
  EXPECT_EQ(cutter.PendingBytes(), 2u);
}

TEST(MeterPacketCutter, FindsTheBoundaryAgainAfterALineFault) {
  const std::string z = Packet(0, "0.500"), a = Packet(0, "1.111"), b = Packet(0, "2.222"), c = Packet(0, "3.333"),
                    d = Packet(0, "4.444");
  struct Row {
    const char* name;
    std::string stream;
    std::vector<std::string> values;
  };
  const Row rows[] = {
      {"a byte lost in the middle of a packet",
       z + a + b.substr(0, 4) + b.substr(5) + c + d,
       {"0.500", "1.111", "3.333", "4.444"}},
      {"the last byte of a packet lost", z + a + b.substr(0, 8) + c + d, {"0.500", "1.111", "3.333", "4.444"}},
      {"a byte added between packets", z + a + "\x55" + b + c, {"0.500", "1.111", "2.222", "3.333"}},
      {"a byte added inside a packet",
       z + a + b.substr(0, 3) + "\x55" + b.substr(3) + c + d,
       {"0.500", "1.111", "3.333", "4.444"}},
      {"the stream starts inside a packet", d.substr(5) + a + b, {"1.111", "2.222"}},
      {"a corrupted packet is skipped, not reported",
       z + a + Packet(0, "2.222", {}, 0) + c + d,
       {"0.500", "1.111", "3.333", "4.444"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (size_t read : {0, 1, 9}) {
      SCOPED_TRACE(read);
      const auto got = Feed(row.stream, read);
      EXPECT_EQ(got.values, row.values);
      // One line per burst of dropped bytes.
      EXPECT_EQ(got.events, std::vector<Event>{Event::LostBoundary});
      EXPECT_LT(got.most_pending, 2 * kDisplayPacketBytes);
    }
  }
}

TEST(MeterPacketCutter, EachBurstIsAnnouncedOnce) {
  const std::string a = Packet(0, "1.111"), b = Packet(0, "2.222");
  const auto got = Feed(a + a + b.substr(1) + a + a + b.substr(2) + a + a);
  EXPECT_EQ(got.values, std::vector<std::string>(6, "1.111"));
  EXPECT_EQ(got.events, (std::vector<Event>{Event::LostBoundary, Event::LostBoundary}));
}

TEST(MeterPacketCutter, LocksOnlyWhereTwoWindowsInARowCheck) {
  const std::string lone = Packet(0, "9.999"), a = Packet(0, "1.111");
  struct Row {
    const char* name;
    std::string stream;
    std::vector<std::string> values;
  };
  const Row rows[] = {
      // A window that checks alone, amid bytes that do not, is not trusted.
      {"a lone window that checks", lone + "\x01\x02\x03" + a + a, {"1.111", "1.111"}},
      {"a lone window between two bursts", "\x01" + lone + "\x02" + a + a, {"1.111", "1.111"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (size_t read : {0, 1}) {
      SCOPED_TRACE(read);
      EXPECT_EQ(Feed(row.stream, read).values, row.values);
    }
  }
}

TEST(MeterPacketCutter, ASteadyDisplayJoinedMidPacketIsReadAtItsBoundary) {
  // 0.049 V as the meter sends it, the first three bytes missed: the window
  // across two repetitions checks and names AC V in every repetition, but
  // its annunciators contradict each other.
  auto volts = metertest::Lit("V");
  volts.eighth |= 0x01;
  const std::string steady = Packet(0, "0.049", volts);
  std::string stream = steady.substr(3);
  for (int i = 0; i < 11; ++i) stream += steady;
  for (size_t read : {0, 1, 9}) {
    SCOPED_TRACE(read);
    MeterPacketCutter cutter;
    const auto got = Feed(cutter, stream, read);
    EXPECT_EQ(got.values, std::vector<std::string>(11, "0.049"));
    EXPECT_TRUE(cutter.Locked());
  }
}

TEST(MeterPacketCutter, NoiseAfterTheFirstLockNeverBringsPlainCutting) {
  // Three good packets, a run of noise longer than the fall-back run, and
  // good packets again: nothing but the good packets goes out.
  std::mt19937 random(31);
  std::string noise;
  for (int i = 0; i < 80; ++i) noise += static_cast<char>(random() & 0xFF);
  const std::string before = Packet(0, "1.234"), after = Packet(0, "2.000");
  for (const std::string& burst : {noise, noise + noise + noise + noise + noise}) {
    SCOPED_TRACE(burst.size());
    std::string stream = before + before + before + burst;
    for (int i = 0; i < 4; ++i) stream += after;
    for (size_t read : {0, 1, 9}) {
      SCOPED_TRACE(read);
      MeterPacketCutter cutter;
      const auto got = Feed(cutter, stream, read);
      EXPECT_EQ(got.values, (std::vector<std::string>{"1.234", "1.234", "1.234", "2.000", "2.000", "2.000", "2.000"}));
      EXPECT_EQ(got.events, std::vector<Event>{Event::LostBoundary});
      EXPECT_TRUE(cutter.Checking());
    }
  }
}

TEST(MeterPacketCutter, MeterWithoutCheckBytesFallsBackToPlainCutting) {
  const int kPackets = 30;
  const std::string stream = CloneReadings(kPackets);
  for (size_t read : {0, 1, 9}) {
    SCOPED_TRACE(read);
    MeterPacketCutter cutter;
    const auto got = Feed(cutter, stream, read);
    EXPECT_EQ(got.events, (std::vector<Event>{Event::LostBoundary, Event::FellBack}));
    EXPECT_FALSE(cutter.Checking());
    // The packets of the run that proved it are lost; from then on every
    // packet is cut where cutting from the start of the stream cuts it.
    const size_t lost = MeterPacketCutter::kFallbackPackets;
    ASSERT_EQ(got.values.size(), kPackets - lost);
    for (size_t i = 0; i < got.values.size(); ++i) {
      EXPECT_EQ(got.values[i], ValueText(stream.substr((lost + i) * kDisplayPacketBytes, kDisplayPacketBytes)));
    }
  }
}

TEST(MeterPacketCutter, ShortNoiseDoesNotMakeItFallBack) {
  const std::string a = Packet(0, "1.111");
  const std::string noise = CloneReadings(static_cast<int>(MeterPacketCutter::kFallbackPackets) - 1);
  MeterPacketCutter cutter;
  const auto got = Feed(cutter, noise + a + a + a);
  EXPECT_EQ(got.values, (std::vector<std::string>{"1.111", "1.111", "1.111"}));
  EXPECT_TRUE(cutter.Checking());
}

TEST(MeterPacketCutter, ChecksAgainOnceTheMetersPacketsCheck) {
  // A real meter whose line was bad long enough for the fall-back, and whose
  // good packets then come out of step with the plain cut.
  const size_t run = MeterPacketCutter::kFallbackPackets;
  const std::string stream =
      CloneReadings(static_cast<int>(run) + 2) + "\x01\x02\x03" +
      Readings({"5.000", "5.001", "5.002", "5.003", "5.004", "5.005", "5.006", "5.007", "5.008", "5.009"});
  MeterPacketCutter cutter;
  const auto first = Feed(cutter, stream);
  EXPECT_EQ(first.events, (std::vector<Event>{Event::LostBoundary, Event::FellBack, Event::CheckingAgain}));
  ASSERT_TRUE(cutter.Checking());
  // The packet that completed the run of checked packets came out, and the
  // cut now stands on the meter's boundary: a lost byte is found again.
  ASSERT_GE(first.values.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(first.values.end() - 3, first.values.end()),
            (std::vector<std::string>{"5.007", "5.008", "5.009"}));
  const std::string a = Packet(0, "6.000"), b = Packet(0, "7.000");
  const auto second = Feed(cutter, a.substr(1) + b + a);
  EXPECT_EQ(second.values, (std::vector<std::string>{"7.000", "6.000"}));
}

TEST(MeterPacketCutter, HoldsNoMoreThanAPacketAndAPartialOne) {
  MeterPacketCutter cutter;
  const std::string garbage(4096, '\xAA');
  cutter.Add(garbage);
  EXPECT_LT(cutter.PendingBytes(), kDisplayPacketBytes);
  const auto after = Feed(cutter, std::string(5, '\xAA') + Readings({"1.234"}), 1);
  EXPECT_LT(after.most_pending, 2 * kDisplayPacketBytes);
}

}  // namespace
}  // namespace meterline
