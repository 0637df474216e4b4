// Device waits that watch the host: how a wait ends whatever the device and
// the host do, the host's packets held in order during it, and the ends a
// quit, the host's loss, a refused length byte or an incomplete packet
// bring wherever they stand.
#include "cdrivers/common/host_watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cdrivers/common/driver_loop.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "tests/support/fd_io.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The profile shared by the tests here. Its longest packet of 62 bytes is what makes the 71 bytes
// of Oversized() a refused packet.
DriverProfile WatchProfile() {
  DriverProfile profile = LineDriverProfile({
      .tag = "W: ",
      .banner = "",
      .longestHostPacket = 62,
      .deviceReadSize = 8,
      .logTextLimit = 195,
      .hexDumpLimit = 59,
  });
  // Status 7 tells the loss of the host from a quit or a refused packet, which end with 0, and
  // from the 3 a test child uses when no end came.
  profile.hostClosed = DriverEnd{"host gone", DeviceClose::kKeep, {}, 7};
  return profile;
}

const DriverProfile kWatchProfile = WatchProfile();

// A unit command whose command byte tells it from the others.
std::string Command(char which) {
  // The packet is 16 bytes long, and the tests below count on that when they cut a stream at a
  // byte offset or work out how much is left unread.
  return testsupport::EncodeCHostPacket(WithParams(UnitFields(which, 'A', '3', 0, 0x10), 0x01, 0x02));
}
// The bytes come from Echo(), which gives the whole 16-byte packet as the host would send it.
std::string Quit() { return AsText(Ccm('Q', "0000  \r").Echo()); }
std::string Ping() { return AsText(Ccm('P', "0000  \r").Echo()); }
// All 71 bytes announced by the length byte are really there, so a packet placed behind it starts
// where the refused one ends.
std::string Oversized() {
  std::string packet(71, ' ');
  packet[0] = 'X';
  packet[1] = 71;
  packet[6] = 0x40;
  packet[8] = 'X';
  return packet;
}

// A socket pair in the device's place. Both ends stay open for the object's life, so a device that
// sends nothing looks silent and not gone. Both are non-blocking, so a test that fills or empties
// them cannot hang.
class DeviceEnd {
 public:
  DeviceEnd() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    driverSide_.reset(ends[0]);
    deviceSide_.reset(ends[1]);
    testsupport::SetNonBlocking(driverSide_.get());
    testsupport::SetNonBlocking(deviceSide_.get());
  }
  int DriverSide() const { return driverSide_.get(); }
  int DeviceSide() const { return deviceSide_.get(); }

 private:
  rt::UniqueFd driverSide_;
  rt::UniqueFd deviceSide_;
};

void SendFromHost(HostCapture& host, const std::string& bytes) {
  // The host's end is non-blocking, so the write gets up to a second to complete. A failed
  // assertion here leaves only this helper; the test itself goes on.
  ASSERT_TRUE(testsupport::WriteAll(host.HostSide(), bytes, 1s));
}

// The packets the host received that are not log packets (echoes).
std::vector<std::string> Echoes(const std::string& received) {
  std::vector<std::string> echoes;
  // Steps from packet to packet by the length byte. A length below 2 ends the walk, since 0 would
  // never move it forward.
  for (std::size_t at = 0; at + 2 <= received.size();) {
    const std::size_t length = static_cast<unsigned char>(received[at + 1]);
    if (length < 2) break;
    if (received[at] != 'L') echoes.push_back(received.substr(at, length));
    at += length;
  }
  return echoes;
}

TEST(DeviceWaitTest, EndsAtItsDeadlineOrWhenTheDeviceIsReady) {
  // `prepare` puts the device in its state before the wait starts, and `end` is how the wait must
  // finish.
  struct Case {
    const char* name;
    short events;
    std::function<void(int driverSide, int deviceSide)> prepare;
    DeviceWaitEnd end;
  };
  const auto nothing = [](int, int) {};
  const Case cases[] = {
      {"silent device", POLLIN, nothing, DeviceWaitEnd::kTimedOut},
      {"device sends a byte", POLLIN, [](int, int device) { testsupport::WriteAll(device, "a", 1s); },
       DeviceWaitEnd::kReady},
      {"room to write", POLLOUT, nothing, DeviceWaitEnd::kReady},
      {"device that takes nothing", POLLOUT,
       [](int driver, int) {
         const std::string block(4096, 'x');
         // Fills the socket until a send fails, so that there is no room left and POLLOUT is not
         // reported. MSG_DONTWAIT turns the last send into a failure instead of a hang.
         while (send(driver, block.data(), block.size(), MSG_DONTWAIT) > 0) {
         }
       },
       DeviceWaitEnd::kTimedOut},
  };
  for (const auto& c : cases) {
    // WaitOnDevice is given only the device; the host link it watches comes from the shared state
    // the capture sets up, so the capture has to exist before the wait. A new one for each case
    // also empties the inbox.
    HostCapture host(kWatchProfile);
    DeviceEnd device;
    c.prepare(device.DriverSide(), device.DeviceSide());
    const auto start = Clock::now();
    const DeviceWait wait = WaitOnDevice(device.DriverSide(), c.events, 300ms);
    EXPECT_EQ(wait.end, c.end) << c.name;
    if (c.end == DeviceWaitEnd::kReady) {
      // Being ready must come with the event that was asked for, not with some other one.
      EXPECT_NE(wait.revents & c.events, 0) << c.name;
    } else {
      EXPECT_GE(Clock::now() - start, 290ms) << c.name;
    }
    EXPECT_LT(Clock::now() - start, 1s) << c.name;
  }
}

// A wait that reads what the device sends and goes on until its deadline
// ends there however the device and the host keep sending.
TEST(DeviceWaitTest, AWaitThatReadsAsItGoesEndsAtItsDeadlineUnderAFlood) {
  struct Case { const char* name; bool deviceFloods; bool hostFloods; };
  const Case cases[] = {
      {"device floods", true, false},
      {"host floods", false, true},
      {"both flood", true, true},
  };
  for (const auto& c : cases) {
    HostCapture host(kWatchProfile);
    DeviceEnd device;
    std::atomic<bool> stop{false};
    // Both sends return at once when the socket is full, so the thread keeps looking at `stop` and
    // can be joined even when nobody reads.
    std::thread flood([&] {
      const std::string lineEnds(512, '\n');
      std::string commands;
      for (int i = 0; i < 32; ++i) commands += Command('2');
      while (!stop) {
        if (c.deviceFloods) send(device.DeviceSide(), lineEnds.data(), lineEnds.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (c.hostFloods) send(host.HostSide(), commands.data(), commands.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      }
    });
    const auto start = Clock::now();
    // A fixed point in time, handed to each wait of the loop. A duration would start anew on every
    // turn, and under a flood the loop would not end by itself.
    const auto deadline = start + 200ms;
    DeviceWait wait;
    do {
      wait = WaitOnDevice(device.DriverSide(), POLLIN, deadline);
      char byte;
      if (wait.end == DeviceWaitEnd::kReady) {
        // Takes a single byte per turn while the flood sends 512 at a time, so the device is
        // practically always ready and the deadline has to win over it.
        ASSERT_EQ(read(device.DriverSide(), &byte, 1), 1);
      }
    } while (wait.end == DeviceWaitEnd::kReady && Clock::now() < start + 5s);
    stop = true;
    // The thread uses the descriptors of `host` and `device`, so it must be finished before they
    // are closed at the end of the turn.
    flood.join();
    EXPECT_EQ(wait.end, DeviceWaitEnd::kTimedOut) << c.name;
    EXPECT_LT(Clock::now() - start, 1s) << c.name;
    // The host's packets were held, never more than the bound.
    EXPECT_EQ(TheHostInbox().HeldCount(), c.hostFloods ? HostInbox::kMostHeldPackets : 0u) << c.name;
  }
}

TEST(HostWatchTest, PacketsSentDuringAWaitAreHeldInTheHostsOrder) {
  struct Case { const char* name; std::vector<std::string> writes; };
  const std::string three = Command('1') + Ping() + Command('3');
  // Byte 20 is four bytes into the second packet and byte 40 is eight bytes into the third, so a
  // packet is left incomplete between two waits.
  const Case cases[] = {
      {"in one write", {three}},
      {"a packet cut across writes", {three.substr(0, 20), three.substr(20)}},
      {"byte by byte at the end", {three.substr(0, 40), three.substr(40, 1), three.substr(41)}},
  };
  for (const auto& c : cases) {
    HostCapture host(kWatchProfile);
    DeviceEnd device;
    for (const std::string& bytes : c.writes) {
      SendFromHost(host, bytes);
      // A wait after each write has the piece read before the next one is sent; otherwise the
      // pieces could arrive as one read.
      WaitOnDevice(device.DriverSide(), POLLIN, 30ms);
    }
    std::vector<std::uint8_t> letters;
    while (TheHostInbox().HasPacket()) letters.push_back(TheHostInbox().Take().Command());
    EXPECT_EQ(letters, (std::vector<std::uint8_t>{'1', 'P', '3'})) << c.name;
    // Waiting only stores the packets: even the ping gets no echo until someone takes it from the
    // inbox.
    EXPECT_TRUE(Echoes(host.Take()).empty()) << c.name;
  }
}

TEST(HostWatchTest, AQuitEndsTheDriverWhereverItStandsAndHeldCommandsGetNoAnswer) {
  struct Case { const char* name; std::vector<std::string> writes; };
  // Ten commands come to 160 bytes, which puts the quit well behind the first packets in the
  // queue.
  std::string tenCommands;
  for (int i = 0; i < 10; ++i) tenCommands += Command('2');
  const Case cases[] = {
      {"alone", {Quit()}},
      {"in the same read as a command", {Command('2') + Quit()}},
      {"behind ten queued commands", {tenCommands, Quit()}},
      {"cut across two reads", {tenCommands + Quit().substr(0, 5), Quit().substr(5)}},
  };
  for (const auto& c : cases) {
    HostCapture host(kWatchProfile);
    DeviceEnd device;
    const auto start = Clock::now();
    // The block runs in a child process, because the quit ends the process from inside the wait.
    // The child shares the sockets, so what it writes to the host can be read by the parent
    // afterwards.
    EXPECT_EXIT(
        {
          for (const std::string& bytes : c.writes) {
            SendFromHost(host, bytes);
            WaitOnDevice(device.DriverSide(), POLLIN, 100ms);
          }
          // Only a wait that missed the quit comes here.
          WaitOnDevice(device.DriverSide(), POLLIN, 5s);
          std::exit(3);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
    EXPECT_LT(Clock::now() - start, 2s) << c.name;
    const std::string received = host.Take();
    // The commands queued ahead of the quit are dropped without an echo; only log packets may have
    // reached the host.
    EXPECT_TRUE(Echoes(received).empty()) << c.name;
    EXPECT_NE(received.find(" service function has been asked to quit."), std::string::npos) << c.name;
  }
}

TEST(HostWatchTest, TheHostsLossOrARefusedPacketEndsTheDriverDuringAWait) {
  struct Case { const char* name; std::string bytes; bool closeHost; int status; const char* line; };
  // The first two rows end with the profile's own status and line for a lost host. The refused
  // ones end with 0, and a length byte that is too short is logged with the same line as one that
  // is too long.
  const Case cases[] = {
      {"host closes", "", true, 7, "W: host gone"},
      {"host closes after a command", Command('2'), true, 7, "W: host gone"},
      // The host stays connected: the driver ends without waiting for it.
      {"oversized packet, then a command and a quit", Oversized() + Command('2') + Quit(), false, 0,
       "W: Command packet too long"},
      {"length byte too short", std::string("X\x01", 2) + Command('2'), false, 0, "W: Command packet too long"},
  };
  for (const auto& c : cases) {
    HostCapture host(kWatchProfile);
    DeviceEnd device;
    SendFromHost(host, c.bytes);
    const int hostSide = dup(host.HostSide());
    // Closes only the sending direction: the driver sees the end of the stream, while its last log
    // line can still be read on this side. The duplicate refers to the same socket, so this acts
    // on the link itself.
    if (c.closeHost) shutdown(hostSide, SHUT_WR);
    const auto start = Clock::now();
    EXPECT_EXIT(
        {
          WaitOnDevice(device.DriverSide(), POLLIN, 5s);
          std::exit(3);
        },
        ::testing::ExitedWithCode(c.status), "")
        << c.name;
    // The rule's two seconds, far short of the 5 s wait; the forked child's
    // start is in the figure too.
    EXPECT_LT(Clock::now() - start, 2s) << c.name;
    const std::string received = host.Take();
    EXPECT_TRUE(Echoes(received).empty()) << c.name;
    EXPECT_NE(received.find(c.line), std::string::npos) << c.name;
    close(hostSide);
  }
}

TEST(HostWatchTest, AnIncompletePacketEndsTheDriverAtTheProfilesLimit) {
  DriverProfile profile = kWatchProfile;
  // Set on a copy, so the shared profile keeps its own limit. The host sends 5 of 16 bytes and
  // then nothing, and the 200 ms must end the driver long before the 5 s wait is over.
  profile.incompleteHostPacketEndsAfter = 200ms;
  HostCapture host(profile);
  DeviceEnd device;
  SendFromHost(host, Command('2').substr(0, 5));
  const auto start = Clock::now();
  EXPECT_EXIT(
      {
        WaitOnDevice(device.DriverSide(), POLLIN, 5s);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_NE(host.Take().find("W: UM PACKET INCOMPLETE"), std::string::npos);
}

TEST(HostInboxTest, AFullInboxReadsNoMoreButStillSeesAQuitBehind) {
  HostCapture host(kWatchProfile);
  // An inbox of its own with room for four packets, so that six commands are enough to overfill
  // it.
  HostInbox inbox(62, 4);
  std::string six;
  for (char c = '1'; c <= '6'; ++c) six += Command(c);
  SendFromHost(host, six);
  inbox.ReadAvailable(PCT.hostFd.get());
  EXPECT_EQ(inbox.HeldCount(), 4u);
  EXPECT_FALSE(inbox.HasRoom());
  // The two packets read no further wait in the stream, not dropped.
  char unread[64];
  // Two packets of 16 bytes are 32. MSG_PEEK only looks, so the same bytes are there for the next
  // read, and the 64-byte buffer would show any surplus.
  EXPECT_EQ(recv(PCT.hostFd.get(), unread, sizeof unread, MSG_PEEK | MSG_DONTWAIT), 32);
  EXPECT_EQ(inbox.Take().Command(), '1');
  inbox.ReadAvailable(PCT.hostFd.get());
  // Taking one packet made room for one more: '5' came in and '6' is still in the socket.
  EXPECT_EQ(inbox.HeldCount(), 4u);
  std::string letters;
  while (inbox.HasPacket()) letters += static_cast<char>(inbox.Take().Command());
  EXPECT_EQ(letters, "2345");

  // With the '6' left from before, seven commands now stand ahead of the quit. Four of them fill
  // the inbox, so the quit lies behind three unread ones.
  SendFromHost(host, six + Quit());
  inbox.ReadAvailable(PCT.hostFd.get());
  ASSERT_FALSE(inbox.HasRoom());
  EXPECT_EXIT(
      {
        for (const auto start = Clock::now(); Clock::now() - start < 2s;) {
          // Nothing is taken from the inbox here, so the quit has to be found while the inbox
          // stays full.
          inbox.OnTime(PCT.hostFd.get());
          testsupport::PollSleep(10);
        }
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A driver whose every command waits `answerTime` on a device that sends
// nothing (the time the device takes to answer) before it is echoed.
class SlowAnsweringDriver : public iCDriver {
 public:
  SlowAnsweringDriver(int device, std::chrono::milliseconds answerTime) : device_(device), answerTime_(answerTime) {}
  void Start(int, char**) override {}
  int DeviceDescriptor() const override { return device_; }
  void DeviceInput(const std::uint8_t*, std::size_t) override {}
  // The wait happens inside the command, so an end sent by the host has to be noticed from within
  // the wait and not just between two commands. With an answer time of 5 s, a single command
  // already outlasts the 2 s allowed.
  HostAnswer Send(HostPacket&) override {
    WaitOnDevice(device_, POLLIN, answerTime_);
    return HostAnswer::Echo(0);
  }

 private:
  // Borrowed from the test's DeviceEnd, which closes it.
  int device_;
  std::chrono::milliseconds answerTime_;
};

// A quit, the host's close or a packet whose length byte the driver
// refuses, already in the driver's socket, however many commands are
// queued ahead of it (beyond 64 KiB, and whatever the inbox's bound) and
// however long the device takes per command, ends the driver through its
// loop within 2 s; so does a quit behind a refused packet.
TEST(HostInboxTest, AQuitOrTheHostsCloseInTheSocketIsObeyedWithinTwoSecondsHoweverDeep) {
  enum class End { kQuit, kClose, kTooLong, kTooLongThenQuit };
  struct Case {
    const char* name;
    int commands;
    std::chrono::milliseconds answerTime;
    End end;
    int status;
    const char* line;  // in what the host received, when not empty
  };
  // Working through the queue first could not pass the slower rows: 1,000 commands at 30 ms take
  // 30 s, and even 100 take 3 s. In the first row 5,000 commands of 16 bytes are 80,000 bytes,
  // more than 64 KiB.
  const Case cases[] = {
      {"quit behind 5,000 commands, device answering at once", 5000, 0ms, End::kQuit, 0, ""},
      {"quit behind 1,000 commands, device answering in 30 ms", 1000, 30ms, End::kQuit, 0, ""},
      {"quit behind 5,000 commands, silent device", 5000, 5s, End::kQuit, 0, ""},
      {"host closes behind 1,000 commands, device answering in 30 ms", 1000, 30ms, End::kClose, 7, ""},
      {"host closes behind 5,000 commands, silent device", 5000, 5s, End::kClose, 7, ""},
      {"too-long packet behind 300 commands, silent device", 300, 5s, End::kTooLong, 0, "W: Command packet too long"},
      {"too-long packet behind 5,000 commands, silent device", 5000, 5s, End::kTooLong, 0,
       "W: Command packet too long"},
      {"quit behind a too-long packet behind 300 commands, silent device", 300, 5s, End::kTooLongThenQuit, 0,
       "W: Command packet too long"},
      {"too-long packet behind 100 commands, device answering in 30 ms", 100, 30ms, End::kTooLong, 0,
       "W: Command packet too long"},
  };
  for (const auto& c : cases) {
    HostCapture host(kWatchProfile);
    DeviceEnd device;
    std::string bytes;
    for (int i = 0; i < c.commands; ++i) bytes += Command('2');
    // What ends the driver is put behind all the commands; for kClose nothing is added, and the
    // end of the stream itself comes last.
    if (c.end == End::kQuit) bytes += Quit();
    if (c.end == End::kTooLong || c.end == End::kTooLongThenQuit) bytes += Oversized();
    if (c.end == End::kTooLongThenQuit) bytes += Quit();
    // Nobody reads yet, so the whole queue must fit in the socket's buffers. That way the end is
    // already there when the driver starts.
    SendFromHost(host, bytes);
    const int hostSide = dup(host.HostSide());
    if (c.end == End::kClose) shutdown(hostSide, SHUT_WR);
    const auto start = Clock::now();
    EXPECT_EXIT(
        {
          // A driver that misses the end is stopped here, not waited for.
          std::signal(SIGALRM, SIG_DFL);
          alarm(4);
          SlowAnsweringDriver driver(device.DriverSide(), c.answerTime);
          DriverLoop loop(driver);
          for (;;) loop.Turn();
        },
        ::testing::ExitedWithCode(c.status), "")
        << c.name;
    EXPECT_LT(Clock::now() - start, 2s) << c.name;
    // The rows with an empty line are judged by exit status and time alone.
    if (*c.line != '\0') {
      EXPECT_NE(host.Take().find(c.line), std::string::npos) << c.name;
    }
    close(hostSide);
  }
}

}  // namespace
