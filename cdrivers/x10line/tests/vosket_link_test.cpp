// The command handshake against an interface on a socket pair: the bytes it
// gets, and the result the host gets when the interface answers, stays
// silent, answers short or closes the link.
#include "cdrivers/x10line/vosket_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/common/tests/unit_packets.h"
#include "cdrivers/x10line/vosket_command.h"
#include "cdrivers/x10line/vosket_receiver.h"
#include "cdrivers/x10line/x10line_driver.h"
#include "tests/support/fd_io.h"

namespace {

using namespace std::chrono_literals;

// The carriage return is a separate byte that may be absent or arrive after a report; cases below
// cover both.
const std::string kAck = "\x06\r";

HostPacket Command(char function, char house, char unit, std::uint8_t level = 0) {
  return UnitPacket(UnitFields(function, house, unit, 0, level));
}

// Everything runs in one thread. An answer is written into the socket pair before the driver is
// called and waits in the socket buffer until the driver reads it, so the interface needs no
// thread of its own.
class VosketLinkTest : public ::testing::Test {
 protected:
  VosketLinkTest() : host_(kVosketProfile) {
    // Writing to a socket whose other end is closed raises SIGPIPE, which by default ends the
    // process. Ignoring it lets the write return an error, which the write failure test depends
    // on.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    // The ASSERT macros return from the enclosing function and so cannot be used in a constructor.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    device_ = std::make_unique<OpenDescriptorDevice>(rt::UniqueFd(ends[0]));
    interface_.reset(ends[1]);
    // The silent cases sit out these waits in full, so they are kept short.
    timing_.ack = 100ms;
    timing_.response = 100ms;
    timing_.pause = 0ms;
    // PCT is shared by the whole process. It is reset here and in the destructor, so that a test
    // that turns monitor mode on cannot stop a later test from sending.
    PCT.monitorMode = 0;
  }
  ~VosketLinkTest() override { PCT.monitorMode = 0; }

  // What the interface will have sent by the time the driver reads.
  void InterfaceSends(const std::string& bytes) {
    ASSERT_EQ(write(interface_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string AtInterface() {
    std::string bytes;
    testsupport::ReadAvailable(interface_.get(), bytes);
    return bytes;
  }
  // The loops below expect exactly one text per case from the same host_, which holds only if each
  // call returns just what was logged since the one before.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const auto& [level, text] : host_.Logs()) texts.push_back(text);
    return texts;
  }

  HostCapture host_;
  std::unique_ptr<DeviceBackend> device_;
  rt::UniqueFd interface_;
  VosketTiming timing_;
};

// The dim answers are plain dots, so the echo is taken by its length and not compared with the
// command. A dim of 20 steps needs the whole handshake twice: start byte, acknowledgement, 15
// steps, 75 echo bytes, then the same again for 5 steps and 25 bytes.
TEST_F(VosketLinkTest, AcknowledgedAndEchoedCommandsSucceed) {
  const struct {
    const char* name;
    HostPacket packet;
    std::string answer;
    // The literals are split after \x02 and \x06 because a hex escape takes every hex digit that
    // follows, and the c and F of the command would become part of it.
    std::string sent;
  } cases[] = {
      {"on A1", Command('2', '0', '0'), kAck + "cFLEA", "\x02" "cFLEA"},
      {"off B2", Command('3', '1', '1'), kAck + "cN\\GA", "\x02" "cN\\GA"},
      {"dim three steps", Command('4', '0', '0', 3), kAck + std::string(15, '.'), "\x02" "cFLIC"},
      {"acknowledgement without its carriage return", Command('2', '0', '0'), "\x06" "cFLEA", "\x02" "cFLEA"},
      {"long dim in two commands", Command('4', '0', '0', 20),
       kAck + std::string(75, '.') + kAck + std::string(25, '.'), "\x02" "cFLIO\x02" "cFLIE"},
  };
  for (const auto& c : cases) {
    InterfaceSends(c.answer);
    EXPECT_EQ(Vosketsend(*device_, c.packet, timing_, {}), kVosketDone) << c.name;
    EXPECT_EQ(AtInterface(), c.sent) << c.name;
    // Every echo byte was taken, none left to be read as a report.
    std::string left;
    testsupport::ReadAvailable(device_->Descriptor(), left);
    EXPECT_EQ(left, "") << c.name;
  }
}

// The driver's side of a socket pair whose interface answers each write
// with its next reply, as the interface answers each start byte and each
// command once it has seen it.
class AnsweringDevice : public DescriptorDevice {
 public:
  // Takes ownership of the driver's end only. The interface's descriptor is borrowed, so its owner
  // must outlive this device; the test declares that owner first.
  AnsweringDevice(rt::UniqueFd fd, int interfaceFd, std::vector<std::string> replies)
      : interfaceFd_(interfaceFd), replies_(std::move(replies)) {
    fd_ = std::move(fd);
  }
  DeviceOpenError Open() override { return DeviceOpenError::kNone; }
  // The reply is written only after the driver's own bytes have gone out, so it cannot be read
  // before the write it answers. Once the replies are used up, writes still succeed but nothing
  // comes back.
  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    if (!DescriptorDevice::Write(bytes, count)) return false;
    if (next_ < replies_.size()) {
      const std::string& reply = replies_[next_++];
      if (write(interfaceFd_, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return false;
    }
    return true;
  }

 private:
  int interfaceFd_;
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
};

// A busy answer means the start byte was not taken: it goes again, and the
// command is sent only once acknowledged. Powerline reports that arrive
// while the command waits go to the report reader; only the echo counts.
TEST_F(VosketLinkTest, BusyAnswersAndCrossingReports) {
  // Two messages, address A1 and then the function on, which together make one report.
  const std::string a1On = "xFL\rxFE\r";
  const std::string echo = "cFLEA";
  const struct {
    const char* name;
    // Each start byte and each command is one write. In the first case write one, a start byte,
    // gets busy; write two, the start byte again, gets the acknowledgement; write three, the
    // command, gets the echo.
    std::vector<std::string> replies;  // to each write, in turn
    int result;
    std::string sent;
    int reports;
  } cases[] = {
      {"busy, then acknowledged", {"\x15", kAck, echo}, kVosketDone, "\x02\x02" "cFLEA", 0},
      {"busy with a report behind it", {"\x15" + a1On, kAck, echo}, kVosketDone, "\x02\x02" "cFLEA", 1},
      {"report before the acknowledgement", {a1On + kAck, echo}, kVosketDone, "\x02" "cFLEA", 1},
      {"report between acknowledgement and its carriage return", {"\x06" + a1On + "\r", echo}, kVosketDone,
       "\x02" "cFLEA", 1},
      {"report in place of the echo", {kAck, a1On + echo}, kVosketDone, "\x02" "cFLEA", 1},
      {"report inside the echo", {kAck, "cFL" + a1On + "EA"}, kVosketDone, "\x02" "cFLEA", 1},
      {"noise before the acknowledgement", {"\x07" + kAck, echo}, kVosketDone, "\x02" "cFLEA", 0},
      {"busy until the wait runs out", std::vector<std::string>(20, "\x15"), kVosketNoAnswer, "", 0},
  };
  // With a retry every 50 ms in a 300 ms wait, at most six retries follow the first start byte.
  // The 20 busy replies of the last case therefore cannot run out before the wait does.
  timing_.ack = 300ms;
  timing_.busyRetry = 50ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    rt::UniqueFd interface(ends[1]);
    AnsweringDevice device(rt::UniqueFd(ends[0]), interface.get(), c.replies);
    cVosketReceiver receiver;
    std::vector<VosketEvent> events;
    // Returning false leaves the byte to the handshake, true means the report reader took it. The
    // letters F, L and E occur in both echo and report, so the answer depends on the bytes fed
    // before, and each case needs a fresh receiver.
    const auto reports = [&](std::uint8_t byte) {
      if (!receiver.Claims(byte)) return false;
      for (auto& event : receiver.VosketInputService(&byte, 1)) events.push_back(std::move(event));
      return true;
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Vosketsend(device, Command('2', '0', '0'), timing_, reports), c.result);
    std::string sent;
    testsupport::ReadAvailable(interface.get(), sent);
    std::vector<std::string> unitReports;
    for (const auto& event : events) {
      // Picks out the function digit and the two address digits, 2, 0 and 0 for on A1.
      if (event.kind == VosketEvent::Kind::kReport) unitReports.push_back(event.bytes.substr(8, 3));
    }
    EXPECT_EQ(unitReports, std::vector<std::string>(static_cast<std::size_t>(c.reports), "200")) << "A1 ON";
    std::string left;
    testsupport::ReadAvailable(device.Descriptor(), left);
    EXPECT_EQ(left, "") << "every byte was taken";
    if (c.result == kVosketDone) {
      EXPECT_EQ(sent, c.sent);
      EXPECT_TRUE(LogTexts().empty());
      continue;
    }
    // Start bytes only, one after each busy answer within the wait.
    EXPECT_GE(sent.size(), 4u);
    // Seven is the first start byte plus six retries; the lower bound of four leaves room for a
    // slow machine.
    EXPECT_LE(sent.size(), 7u);
    EXPECT_EQ(sent, std::string(sent.size(), '\x02'));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(LogTexts(),
              std::vector<std::string>{"Vosket: The interface stayed busy; the start byte was not taken."});
  }
}

// The first case shows that the command is held back until the acknowledgement comes. In the
// second it has gone out, but only two of the five echo bytes arrive, and the host gets the same
// result and text.
TEST_F(VosketLinkTest, SilentOrShortAnswersFailWithinTheWait) {
  const struct {
    const char* name;
    std::string answer;
    std::string sent;
  } cases[] = {
      {"no acknowledgement", "", "\x02"},
      {"echo cut short", kAck + "cF", "\x02" "cFLEA"},
  };
  for (const auto& c : cases) {
    InterfaceSends(c.answer);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Vosketsend(*device_, Command('2', '0', '0'), timing_, {}), kVosketNoAnswer) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.name;
    EXPECT_EQ(AtInterface(), c.sent) << c.name;
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Vosket: Too long waiting for controller response"}) << c.name;
  }
}

// Each case has its own socket pair because a shutdown cannot be undone.
TEST_F(VosketLinkTest, InterfaceClosingDuringACommandIsAFailure) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"closed before the acknowledgement", ""},
      {"closed after the acknowledgement", "\x06"},
      {"closed during the echo", kAck + "cF"},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    OpenDescriptorDevice driverSide{rt::UniqueFd(ends[0])};
    rt::UniqueFd interface(ends[1]);
    ASSERT_EQ(write(interface.get(), c.answer.data(), c.answer.size()), static_cast<ssize_t>(c.answer.size()));
    // Ends only the interface's sending side. The driver still reads what was already written and
    // then meets end of file, while its own writes succeed, so the failure is found on reading.
    shutdown(interface.get(), SHUT_WR);
    EXPECT_EQ(Vosketsend(driverSide, Command('2', '0', '0'), timing_, {}), kVosketNoAnswer) << c.name;
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"Vosket: The interface closed the link during a command."})
        << c.name;
  }
}

TEST_F(VosketLinkTest, WriteFailureIsAnsweredWithFF) {
  // Closes the other end completely, so the start byte itself cannot be written.
  interface_.reset();
  EXPECT_EQ(Vosketsend(*device_, Command('2', '0', '0'), timing_, {}), kVosketWriteFailed);
}

// No acknowledgement is queued, so a monitored command that did go out would end in
// kVosketNoAnswer instead of kVosketDone. The final check on the interface covers both calls.
TEST_F(VosketLinkTest, RefusedAndMonitoredCommandsSendNothing) {
  EXPECT_EQ(Vosketsend(*device_, Command('2', 'G', '0'), timing_, {}), kVosketBadAddress);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Vosket: Bad X10 house or unit, command refused."});
  PCT.monitorMode = 1;
  EXPECT_EQ(Vosketsend(*device_, Command('2', '0', '0'), timing_, {}), kVosketDone);
  EXPECT_EQ(AtInterface(), "");
}

TEST_F(VosketLinkTest, PingIsTheStartByteAlone) {
  InterfaceSends(kAck);
  PingController(*device_, timing_, {});
  EXPECT_EQ(AtInterface(), "\x02");
  EXPECT_TRUE(LogTexts().empty());
  // Nothing answers this second ping. It times out only because the first one consumed its
  // acknowledgement; the log is the only sign of the outcome.
  PingController(*device_, timing_, {});
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Vosket: Too long waiting for controller response"});
}

}  // namespace
