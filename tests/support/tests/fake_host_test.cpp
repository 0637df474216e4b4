/*
 * Plays the driver's side of a loopback connection against FakeHost, and checks the packet stream
 * read through it. The test writes raw bytes with Link, then looks at what the host received, or
 * waits for decoded packets with HostPacketStream. Waits that must fail are timed as well, so a
 * wait that ignores its deadline, or sits it out when nothing more can come, fails the test.
 */
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/background_reader.h"
#include "tests/support/fd_io.h"
#include "tests/support/host_packets.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

using namespace std::string_literals;

// The second byte is the length of the whole packet: three header bytes and `abc` make 6.
const std::string kLogAbcPacket = "L\x06\x02" "abc"s;
// 0x15 is 21: a header of 4 bytes, 9 for `mcmd` (key 4, length 2, value 3) and 8 for `PkID`.
const std::string kAckPacket = "J\x15\x00\x80" "mcmd\x03\x00" "ACK" "PkID\x02\x00" "17"s;
// A log line in key/value form: HostPacketStream reports it with level 2 and text `abc`, as it
// does the `L` packet. 0x1e is 30 = 4 + 10 + 7 + 9.
const std::string kWrtLAbc = "J\x1e\x00\x80" "mcmd\x04\x00" "WrtL" "Valu\x01\x00" "2" "DATA\x03\x00" "abc"s;

// One driver connection to a fresh fake host.
struct Link {
  FakeHost host;
  UniqueFd driver;

  Link() {
    // Connecting before Accept() works on one thread, because the system completes the connection
    // while it waits in the listener's queue.
    driver = ConnectToLoopback(host.Port(), 5s);
    EXPECT_TRUE(driver.valid());
    EXPECT_TRUE(host.Accept());
  }
  bool DriverSends(const std::string& bytes) { return WriteAll(driver.get(), bytes, 5s); }
};

TEST(FakeHostTest, ReadsTheGreetingAndKeepsWhatFollows) {
  Link link;
  ASSERT_TRUE(link.DriverSends("Vera:abc\r" + kLogAbcPacket));
  EXPECT_EQ(link.host.ReadGreeting(), "Vera:abc");
  EXPECT_TRUE(link.host.WaitUntil([&] { return link.host.Received() == kLogAbcPacket; }));
  // Drops the kind, length and level bytes from the front and leaves the text.
  link.host.Consume(3);
  EXPECT_EQ(link.host.Received(), "abc");
}

TEST(FakeHostTest, SendReachesTheDriverAndCloseClientEndsItsStream) {
  Link link;
  BackgroundReader driver_side;
  ASSERT_TRUE(driver_side.Start(link.driver.get()));
  ASSERT_TRUE(link.host.Send("xyz"));
  EXPECT_TRUE(driver_side.WaitFor([](const std::string& got) { return got == "xyz"; }, 5s));
  link.host.CloseClient();
  EXPECT_FALSE(link.host.IsConnected());
  EXPECT_TRUE(driver_side.WaitForEndOfStream(5s));
  EXPECT_FALSE(link.host.Send("more"));
}

TEST(FakeHostTest, NoticesTheDriverClosing) {
  Link link;
  link.driver.reset();
  EXPECT_TRUE(link.host.WaitUntil([&] { return link.host.PeerClosed(); }));
}

TEST(FakeHostTest, WaitsGiveUpAtTheirDeadline) {
  FakeHost host;
  ASSERT_TRUE(host.IsListening());
  EXPECT_GT(host.Port(), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(host.Accept(50ms));

  UniqueFd driver = ConnectToLoopback(host.Port(), 5s);
  ASSERT_TRUE(host.Accept());
  ASSERT_TRUE(WriteAll(driver.get(), "no carriage return", 5s));
  EXPECT_EQ(host.ReadGreeting(50ms), "");
  EXPECT_FALSE(host.WaitUntil([] { return false; }, 50ms));
  // The three waits that fail take 50 ms each. The bound of 3 s lies below the usual 5 s
  // time-outs, so falling back to one of those would show.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(FakeHostTest, BusyFixedPortLeavesItNotListening) {
  FakeHost first;
  FakeHost second(first.Port());
  EXPECT_FALSE(second.IsListening());
}

TEST(HostPacketStreamTest, DecodesPacketsSplitAcrossWrites) {
  Link link;
  const std::string stream = kAckPacket + kLogAbcPacket;
  // Ten bytes end just after the length of the `mcmd` value, before `ACK` itself: an incomplete
  // packet must be kept until the rest comes.
  ASSERT_TRUE(link.DriverSends(stream.substr(0, 10)));
  HostPacketStream packets(link.host);
  EXPECT_FALSE(packets.WaitForKey("ACK", {}, 50ms));
  ASSERT_TRUE(link.DriverSends(stream.substr(10)));
  const auto ack = packets.WaitForKey("ACK", {{"PkID", "17"}});
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->raw, kAckPacket);
  EXPECT_TRUE(packets.WaitForLog("abc"));
  EXPECT_EQ(packets.Packets().size(), 2u);
}

TEST(HostPacketStreamTest, EachPacketIsReturnedOnceInAnyOrder) {
  Link link;
  ASSERT_TRUE(link.DriverSends(kLogAbcPacket + kAckPacket + kWrtLAbc));
  HostPacketStream packets(link.host);
  EXPECT_TRUE(packets.WaitForKey("ACK"));
  // Both log lines contain `ab`, and the earlier one, the `L` packet, is returned. It is then used
  // up, so `bc` finds the `J` packet, although the first line contains that too.
  const auto first = packets.WaitForLog("ab");
  const auto second = packets.WaitForLog("bc");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->kind, 'L');
  EXPECT_EQ(second->kind, 'J');
  EXPECT_EQ(second->level, 2);

  // Nothing more can come once the driver has closed: no waiting out the time-out.
  link.driver.reset();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(packets.WaitForLog("abc", 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HostPacketStreamTest, BrokenStreamIsReportedAtOnce) {
  Link link;
  // A length of 0 cannot frame a packet, so no later bytes could mend the stream. The log line
  // before it is still decoded and counted.
  ASSERT_TRUE(link.DriverSends(kLogAbcPacket + "X\x00 "s));
  HostPacketStream packets(link.host);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(packets.WaitForKey("ACK", {}, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_NE(packets.Error(), "");
  EXPECT_EQ(packets.Packets().size(), 1u);
}

}  // namespace
}  // namespace testsupport
