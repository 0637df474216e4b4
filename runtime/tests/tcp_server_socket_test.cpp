/*
 * Drives a TcpServerSocket over loopback with real client sockets and compares what it reports
 * with what the clients see. Client and server share one thread, so a wait for either side has to
 * keep the event loop running, which PumpUntil does. A recording subclass collects data, errors
 * and one letter per event, so that a single string shows the order in which things happened.
 */
#include "runtime/tcp_server_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/tests/pump_until.h"
#include "runtime/tests/recording_socket.h"
#include "runtime/unique_fd.h"
#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace rt {
namespace {

using namespace std::chrono_literals;

class RecordingServer : public RecordingSocketOf<TcpServerSocket> {
 public:
  // Tests that keep these settings take whatever port the system picks and learn it from
  // LocalPort, so no fixed number has to be free.
  RecordingServer() {
    Address = "127.0.0.1";
    AllowEphemeralPort = true;
  }

  // "before>now" for every replaced peer; "r" in `events`.
  std::vector<std::string> replaced;

 protected:
  void Event_PeerReplaced(const std::string& before, const std::string& now) override {
    replaced.push_back(before + ">" + now);
    // Sharing the string with the other events shows where a replacement falls among them.
    events += 'r';
  }
};

// A client of the server under test, seen from the test's side.
struct ServedClient {
  UniqueFd fd;
  std::string got;

  bool Send(const std::string& bytes) { return testsupport::WriteAll(fd.get(), bytes, 3s); }
  // Pumps the server's loop until the client has read `count` bytes.
  bool Receive(size_t count) {
    // `count` is compared with the whole of `got`, which nothing here clears between calls.
    return PumpUntil([&] {
      testsupport::ReadAvailable(fd.get(), got);
      return got.size() >= count;
    });
  }
  // Pumps until the server has closed this client.
  bool SeesEnd() {
    return PumpUntil(
        [&] { return testsupport::ReadAvailable(fd.get(), got) == testsupport::ReadResult::kEndOfStream; });
  }
};

// The kernel completes a connection from the listen backlog, so a valid descriptor does not mean
// that the server has accepted it yet; that takes a turn of its loop or a Poll.
ServedClient ConnectTo(const TcpServerSocket& server) {
  return ServedClient{testsupport::ConnectToLoopback(server.LocalPort(), 3s), {}};
}

// A server with its first peer served.
struct Served {
  RecordingServer server;
  ServedClient client;
};

// Gives null when listening, connecting or accepting fails, which the callers turn into a failed
// assertion. Holding the pair by pointer also lets a test destroy the server in the middle of an
// event.
std::unique_ptr<Served> ServeOnePeer() {
  auto s = std::make_unique<Served>();
  if (!s->server.Listen()) return nullptr;
  s->client = ConnectTo(s->server);
  if (!s->client.fd.valid() || !PumpUntil([&] { return s->server.IsConnected(); })) return nullptr;
  return s;
}

TEST(TcpServerSocketTest, ListenFailsWithOneErrorAndSaysWhy) {
  int busy_port = 0;
  // `busy` stays open through the whole loop, so the last row meets a port that is taken.
  const UniqueFd busy = testsupport::ListenOnLoopback(0, busy_port);
  ASSERT_TRUE(busy.valid());
  struct Row {
    const char* name;
    int port;
    bool ephemeralAllowed;
    int code;
    std::string why;
  };
  // Port 0 is tried with ephemeral ports disallowed and 65536 with them allowed: the allowance
  // does not stretch to numbers beyond the range.
  const Row rows[] = {
      {"port 0", 0, false, TcpServerSocket::kInvalidPort, "port 0 is not a TCP port (1 to 65535)"},
      {"negative port", -1, false, TcpServerSocket::kInvalidPort, "port -1 is not a TCP port (1 to 65535)"},
      {"port too large", 65536, true, TcpServerSocket::kInvalidPort, "port 65536 is not a TCP port (1 to 65535)"},
      {"port in use", busy_port, false, TcpServerSocket::kListenFailed,
       "cannot listen on port " + std::to_string(busy_port) + ": Address already in use"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingServer server;
    server.Port = row.port;
    server.AllowEphemeralPort = row.ephemeralAllowed;
    EXPECT_FALSE(server.Listen());
    // Lets the loop run on, so that a second, delayed error would be recorded too.
    DoEvents(10);
    EXPECT_EQ(server.errors, std::vector<int>{row.code});
    EXPECT_EQ(server.LastErrorCode(), row.code);
    EXPECT_EQ(server.ListenFailure(), row.why);
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.LocalPort(), 0);
  }
}

TEST(TcpServerSocketTest, ServesItsFirstPeerBothWays) {
  auto s = ServeOnePeer();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->server.events, "c");
  // The client's own port is not known beforehand, so only the start of the address is compared.
  EXPECT_EQ(s->server.PeerAddress().rfind("127.0.0.1:", 0), 0u) << s->server.PeerAddress();

  // The explicit length of 5 carries the zero byte, at which a plain C string would end.
  const std::string binary("Q@\0\\\xff", 5);
  ASSERT_TRUE(s->client.Send(binary));
  ASSERT_TRUE(PumpUntil([&] { return s->server.data.size() == binary.size(); }));
  EXPECT_EQ(s->server.data, binary);

  s->server.Write("debug=on\r");
  ASSERT_TRUE(s->client.Receive(9));
  EXPECT_EQ(s->client.got, "debug=on\r");
  EXPECT_TRUE(s->server.errors.empty());
}

// A device back from a power loss connects anew while its old connection
// still looks open: each new peer replaces the one served, which is closed
// without an error, and only the newest is heard and written to.
TEST(TcpServerSocketTest, EachFurtherPeerReplacesTheServedOne) {
  auto s = ServeOnePeer();
  ASSERT_TRUE(s);
  // Noted before the next client connects, because PeerAddress answers for whichever peer is
  // served at the moment.
  const std::string first = s->server.PeerAddress();
  ServedClient second = ConnectTo(s->server);
  ASSERT_TRUE(second.fd.valid());
  ASSERT_TRUE(PumpUntil([&] { return s->server.replaced.size() == 1; }));
  EXPECT_TRUE(s->client.SeesEnd()) << "the old connection is closed";
  const std::string second_address = s->server.PeerAddress();
  EXPECT_NE(second_address, first);
  EXPECT_EQ(s->server.replaced[0], first + ">" + second_address);

  ASSERT_TRUE(second.Send("back again"));
  ASSERT_TRUE(PumpUntil([&] { return s->server.data == "back again"; }));
  s->server.Write("ok");
  EXPECT_TRUE(second.Receive(2));
  EXPECT_EQ(second.got, "ok");

  ServedClient third = ConnectTo(s->server);
  ASSERT_TRUE(third.fd.valid());
  ASSERT_TRUE(PumpUntil([&] { return s->server.replaced.size() == 2; }));
  EXPECT_TRUE(second.SeesEnd());
  EXPECT_EQ(s->server.replaced[1], second_address + ">" + s->server.PeerAddress());
  // One c for the first peer, r for the second, d for its data and r for the third: a replacement
  // raises neither another c nor an e.
  EXPECT_EQ(s->server.events, "crdr");
  EXPECT_TRUE(s->server.errors.empty());
  EXPECT_TRUE(s->server.IsConnected());
}

TEST(TcpServerSocketTest, PeerLeavingGivesFinalDataThenOneErrorAndStopsListening) {
  auto s = ServeOnePeer();
  ASSERT_TRUE(s);
  const int port = s->server.LocalPort();
  ASSERT_TRUE(s->client.Send("bye"));
  // Closing right behind the data leaves the server with both to handle; "cde" below shows that
  // the data still comes before the error.
  s->client.fd.reset();
  ASSERT_TRUE(PumpUntil([&] { return !s->server.errors.empty(); }));
  DoEvents(20);
  EXPECT_EQ(s->server.data, "bye");
  EXPECT_EQ(s->server.events, "cde");
  EXPECT_EQ(s->server.errors, std::vector<int>{TcpServerSocket::kLostConnection});
  EXPECT_FALSE(s->server.IsListening());
  EXPECT_FALSE(s->server.IsConnected());
  // Nothing listens any more, and writing now neither fails nor reports.
  EXPECT_FALSE(testsupport::ConnectToLoopback(port, 1s).valid());
  s->server.Write("after");
  DoEvents(10);
  EXPECT_EQ(s->server.errors.size(), 1u);
}

TEST(TcpServerSocketTest, WriteWithoutPeerIsDropped) {
  RecordingServer server;
  ASSERT_TRUE(server.Listen());
  // Written before there is a peer. Were it queued, the client that connects next would read it.
  server.Write("nobody");
  ServedClient client = ConnectTo(server);
  ASSERT_TRUE(PumpUntil([&] { return server.IsConnected(); }));
  // Nothing is expected to arrive, so there is no condition to wait for; the loop just gets a
  // while to deliver a write that was wrongly kept.
  DoEvents(20);
  testsupport::ReadAvailable(client.fd.get(), client.got);
  EXPECT_EQ(client.got, "");
}

TEST(TcpServerSocketTest, PollAlonePerformsTheAcceptAndTheRead) {
  RecordingServer server;
  ASSERT_TRUE(server.Listen());
  ServedClient client = ConnectTo(server);
  ASSERT_TRUE(client.fd.valid());
  // The byte waits in the kernel until the server accepts and reads, so sending works before the
  // first Poll.
  ASSERT_TRUE(client.Send("x"));
  // Only Poll, never the loop: the port's poll in a driver's main loop.
  const testsupport::Deadline deadline(3s);
  while (server.data.empty() && !deadline.Passed()) {
    server.Poll();
    testsupport::PollSleep(2);
  }
  EXPECT_EQ(server.events, "cd");
}

TEST(TcpServerSocketTest, MayBeDestroyedInsideItsOwnDataEvent) {
  auto s = ServeOnePeer();
  ASSERT_TRUE(s);
  bool destroyed = false;
  s->server.on_data = [&] {
    destroyed = true;
    s.reset();  // last statement: this lambda is part of the object
  };
  // The client lives in the same object as the server, so this reference dangles once the event
  // has run and must not be used after Send.
  ServedClient& client = s->client;
  ASSERT_TRUE(client.Send("boom"));
  EXPECT_TRUE(PumpUntil([&] { return destroyed; }));
  // An event still pending for the destroyed server would come up here.
  DoEvents(10);
}

TEST(TcpServerSocketTest, CloseEndsTheServedPeerWithoutAnError) {
  auto s = ServeOnePeer();
  ASSERT_TRUE(s);
  s->server.Close();
  EXPECT_TRUE(s->client.SeesEnd());
  // This tells the server's own close from a peer's leaving, which reports kLostConnection.
  EXPECT_TRUE(s->server.errors.empty());
  EXPECT_FALSE(s->server.IsListening());
}

}  // namespace
}  // namespace rt
