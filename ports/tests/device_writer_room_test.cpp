// The writer on a link that says how much more the system should hold (a
// real serial line counts what its driver still has to send): it never
// hands over more than that, tries again on its retry beat rather than
// spinning on a readiness the system keeps signalling, and goes on as the
// system's share leaves.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ports/device_writer.h"
#include "ports/tests/host_session.h"
#include "ports/tests/test_port_row.h"
#include "ports/write_link.h"
#include "runtime/event_loop.h"
#include "runtime/unique_fd.h"

namespace portstest {
namespace {

using namespace std::chrono_literals;

TEST(SerialSecondOfBytesTest, TenBitsACharacter) {
  EXPECT_EQ(ports::SerialSecondOfBytes(9600), 960u);
  EXPECT_EQ(ports::SerialSecondOfBytes(115200), 11520u);
  EXPECT_EQ(ports::SerialSecondOfBytes(300), 30u);
}

TEST(DeviceWriterRoomTest, TheSystemIsNeverHandedMoreThanTheLinkHasRoomFor) {
  HostSession session(TestPortRow());
  ASSERT_TRUE(session.Ready());
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
  const rt::UniqueFd readEnd(ends[0]);
  const rt::UniqueFd writeEnd(ends[1]);
  constexpr size_t kShare = 100;
  const auto held = [&] {
    int bytes = 0;
    ::ioctl(readEnd.get(), FIONREAD, &bytes);
    return static_cast<size_t>(bytes);
  };
  int roomAsked = 0;
  size_t mostHeld = 0;
  ports::WriteLink link;
  link.descriptor = [&] { return writeEnd.get(); };
  link.writeSome = [](int fd, const iovec* pieces, int count) { return ::writev(fd, pieces, count); };
  link.room = [&](int) {
    ++roomAsked;
    return held() >= kShare ? 0 : kShare - held();
  };
  ports::WriteRule rule = ports::kSerialWriteRule;
  rule.stallMs = 5000;
  ports::DeviceWriter writer(link, rule, "test: serial", nullptr);
  writer.LinkOpened();
  std::vector<int> sent;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string line = "u" + std::to_string(10000 + i) + "=" + std::string(24, 'v') + "\r";
    expected += line;
    writer.Send(line, [&sent, i] { sent.push_back(i); });
  }

  // The device reads nothing for half a second: the system holds its
  // share and no more, and the writer asks about once a retry beat.
  for (const auto end = std::chrono::steady_clock::now() + 500ms; std::chrono::steady_clock::now() < end;) {
    rt::DoEvents(5);
    mostHeld = std::max(mostHeld, held());
  }
  EXPECT_EQ(held(), kShare);
  EXPECT_LE(mostHeld, kShare);
  EXPECT_LT(roomAsked, 60) << "the writer spun on a link that holds its share";
  EXPECT_FALSE(writer.Stalled());

  // The share leaves a little at a time; every line follows, whole and in order.
  std::string read;
  for (const auto end = std::chrono::steady_clock::now() + 5s;
       read.size() < expected.size() && std::chrono::steady_clock::now() < end;) {
    char chunk[30];
    const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
    if (n > 0) read.append(chunk, static_cast<size_t>(n));
    rt::DoEvents(10);
    mostHeld = std::max(mostHeld, held());
  }
  EXPECT_EQ(read, expected);
  EXPECT_LE(mostHeld, kShare);
  ASSERT_EQ(sent.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(sent[static_cast<size_t>(i)], i);
  EXPECT_TRUE(session.LogsContaining(" write refused").empty());
}

}  // namespace
}  // namespace portstest
