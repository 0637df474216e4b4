// A serial line at its edges, on a pseudo-terminal the test reads itself:
// a device that reads a little at a time is not taken for a stalled one,
// and a close keeps what the system took, never cutting a line the device
// takes during it.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ports/serial_port_abstractor.h"
#include "ports/tests/host_session.h"
#include "ports/tests/test_port_row.h"
#include "runtime/event_loop.h"
#include "runtime/unique_fd.h"
#include "tests/support/deadline.h"

namespace portstest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kRefused = " write refused: ";

// "u<5 digits>=<24 v's>" and its carriage return: a board's 32-byte
// SetValue line.
std::string BoardLine(int i) {
  std::string number = std::to_string(i);
  return "u" + std::string(5 - number.size(), '0') + number + "=" + std::string(24, 'v') + "\r";
}

// The device's side of a pseudo-terminal, read by the test.
class PtyMaster {
 public:
  PtyMaster() : fd_(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (fd_.valid() && ::grantpt(fd_.get()) == 0 && ::unlockpt(fd_.get()) == 0) name_ = ::ptsname(fd_.get());
  }
  const std::string& SlaveName() const { return name_; }
  // Reads at most `most` bytes of what waits, without waiting.
  std::string Read(size_t most) {
    std::string bytes(most, '\0');
    const ssize_t n = ::read(fd_.get(), bytes.data(), most);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  // Reads until nothing more comes for 200 ms.
  std::string ReadAll() {
    std::string all;
    for (;;) {
      pollfd waiter{fd_.get(), POLLIN, 0};
      if (::poll(&waiter, 1, 200) <= 0 || (waiter.revents & POLLIN) == 0) return all;
      const std::string got = Read(4096);
      if (got.empty()) return all;
      all += got;
    }
  }

 private:
  rt::UniqueFd fd_;
  std::string name_;
};

ports::PortProfile SerialRow(int stallMs) {
  ports::WriteRule rule = ports::kSerialWriteRule;
  rule.stallMs = stallMs;
  ports::PortProfile row = TestPortRow();
  row.serial.write = rule;
  return row;
}

class SerialLineEdges : public testing::Test {
 protected:
  void Open(int stallMs) {
    port_.reset();
    session_.reset();
    sent_.clear();
    lines_.clear();
    session_ = std::make_unique<HostSession>(SerialRow(stallMs));
    ASSERT_TRUE(session_->Ready());
    ASSERT_FALSE(master_.SlaveName().empty());
    port_ = std::make_unique<cSerialPortAbstractor>(master_.SlaveName(), SerialRow(stallMs).serial);
    ASSERT_TRUE(port_->PortOpen());
    session_->TakeNewLogs();
  }
  void Send(const std::string& line) {
    lines_.push_back(line);
    const size_t index = lines_.size() - 1;
    port_->PortSendData(line, [this, index] { sent_.push_back(index); });
  }
  std::string SentLines() const {
    std::string all;
    for (const size_t index : sent_) all += lines_[index];
    return all;
  }
  void TearDown() override {
    port_.reset();
    session_.reset();
  }

  PtyMaster master_;
  std::unique_ptr<HostSession> session_;
  std::unique_ptr<cSerialPortAbstractor> port_;
  std::vector<std::string> lines_;
  std::vector<size_t> sent_;
};

// A device that reads 64, 32 or 16 bytes every 100 ms never goes the
// stall time (5 s) without taking bytes, so no line is refused however
// many wait; the reads run past the stall time.
TEST_F(SerialLineEdges, ADeviceThatReadsALittleAtATimeIsNotStalled) {
  for (const size_t bytesPerRead : {64u, 32u, 16u}) {
    SCOPED_TRACE(std::to_string(bytesPerRead) + " bytes every 100 ms");
    ASSERT_NO_FATAL_FAILURE(Open(5000));
    for (int i = 0; i < 1000; ++i) Send(BoardLine(i));
    std::string read;
    const auto end = Clock::now() + 6s;
    auto nextRead = Clock::now();
    while (Clock::now() < end) {
      if (Clock::now() >= nextRead) {
        read += master_.Read(bytesPerRead);
        nextRead += 100ms;
      }
      rt::DoEvents(10);
    }
    EXPECT_TRUE(session_->LogsContaining(kRefused).empty()) << session_->LogsContaining(kRefused).front().text;
    EXPECT_FALSE(port_->Stalled());
    EXPECT_EQ(read, SentLines().substr(0, read.size())) << "read in order, nothing lost";
    port_.reset();
    master_.ReadAll();
  }
}

// The device reads nothing for a while, the lines pile up, and the driver
// closes the port (a quit or the host's loss): every line acknowledged
// reaches the device afterwards, and a line the system began is finished
// when the device reads during the close, so the next start's first line
// stands on its own.
TEST_F(SerialLineEdges, ACloseKeepsWhatTheSystemTookAndCutsNoLine) {
  for (const bool readsDuringTheClose : {false, true}) {
    SCOPED_TRACE(readsDuringTheClose ? "device reads during the close" : "device silent through the close");
    ASSERT_NO_FATAL_FAILURE(Open(5000));
    sent_.clear();
    lines_.clear();
    for (int i = 0; i < 2000; ++i) Send(BoardLine(i));
    rt::DoEvents(300);
    ASSERT_FALSE(sent_.empty());
    std::string read;
    std::thread reader;
    if (readsDuringTheClose) {
      reader = std::thread([&] {
        std::this_thread::sleep_for(200ms);
        read = master_.ReadAll();
      });
    }
    const auto start = Clock::now();
    port_->PortClose();
    EXPECT_LT(Clock::now() - start, 1500ms);
    if (reader.joinable()) reader.join();
    read += master_.ReadAll();
    const std::string acknowledged = SentLines();
    ASSERT_GE(read.size(), acknowledged.size()) << sent_.size() << " lines acknowledged";
    EXPECT_EQ(read.substr(0, acknowledged.size()), acknowledged) << "an acknowledged line was lost";
    if (readsDuringTheClose) {
      EXPECT_EQ(read, acknowledged) << "the close cut a line";
      EXPECT_EQ(read.back(), '\r');
    }

    // The next start on the same line.
    port_ = std::make_unique<cSerialPortAbstractor>(master_.SlaveName(), SerialRow(5000).serial);
    ASSERT_TRUE(port_->PortOpen());
    port_->PortSendData("first=1\r");
    rt::DoEvents(100);
    const std::string next = master_.ReadAll();
    if (readsDuringTheClose) {
      EXPECT_EQ(next, "first=1\r");
    }
    port_.reset();
  }
}

}  // namespace
}  // namespace portstest
