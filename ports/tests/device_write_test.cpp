// The device port's one write rule, run over every transport (a
// pseudo-terminal as a serial line, a TCP connection the driver makes, one
// the device makes): lines are queued whole and sent by the event loop, a
// line is acknowledged once the system took all of it, a device that takes
// nothing for the stall time has the lines not yet started refused (and
// every later one while it still takes nothing), the line it stalled inside
// goes whole once it reads again, and nothing the system took is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/quillard_command.h"
#include "ports/ip_listen_abstractor.h"
#include "ports/ip_stream_abstractor.h"
#include "ports/serial_port_abstractor.h"
#include "ports/tests/host_session.h"
#include "ports/tests/recording_receiver.h"
#include "ports/tests/test_port_row.h"
#include "tests/support/deadline.h"
#include "tests/support/line_device.h"
#include "tests/support/tcp_client_device.h"

namespace portstest {
namespace {

using testsupport::DeviceAt;
using testsupport::LineDevice;
using testsupport::Transport;
using Clock = std::chrono::steady_clock;

constexpr int kStallMs = 300;
constexpr size_t kQueueLimit = 512 * 1024;
// A TCP device with a receive buffer this small closes its window soon.
constexpr int kDeviceReceiveBuffer = 4096;
const char* const kRefusedForStall = "write refused: the device took nothing for 300 ms; this line of ";

ports::PortProfile RowWithRule(int stall_ms) {
  // The system holds little of a TCP link's lines, as a pseudo-terminal
  // does, so that a stall falls where a table puts it.
  const ports::WriteRule rule{.stallMs = stall_ms, .queueLimitBytes = kQueueLimit, .systemBufferBytes = 4096};
  return TestPortRow({.serial = {.write = rule},
                      .network = {.write = rule},
                      .listener = {.waitingLine = "Waiting on ",
                                   .connectedLine = "Device here",
                                   .replacedLine = "Device back from ",
                                   .name = "testport",
                                   .write = rule}});
}

// "u<i>=<100000 + i>" and its carriage return, as a board's SetValue line.
std::string UnitLine(int i) { return "u" + std::to_string(i) + "=" + std::to_string(100000 + i) + "\r"; }

struct TransportCase {
  Transport transport;
  // The transport's word in the port's lines.
  std::string word;
};

void PrintTo(const TransportCase& c, std::ostream* os) { *os << testsupport::NameOf(c.transport); }

// A port of one transport on a device that reads until told otherwise.
class PortOnDevice : public testing::Test {
 protected:
  void OpenOver(const TransportCase& link, int stall_ms) {
    link_ = link;
    session_ = std::make_unique<HostSession>(RowWithRule(stall_ms));
    ASSERT_TRUE(session_->Ready());
    device_ = testsupport::MakeLineDevice(link.transport, kDeviceReceiveBuffer);
    ASSERT_TRUE(device_->IsReady());
    const auto last = device_->LastArguments(DeviceAt::LastTwo);
    switch (link.transport) {
      case Transport::Pty:
        port_ = std::make_unique<cSerialPortAbstractor>(device_->FirstArgument());
        break;
      case Transport::Tcp:
        port_ = std::make_unique<cIPStreamAbstractor>(last.at(0), std::stoi(last.at(1)));
        break;
      case Transport::TcpClient:
        listen_port_ = std::stoi(last.at(1));
        port_ = std::make_unique<cIPListenAbstractor>(listen_port_);
        break;
    }
    ASSERT_TRUE(port_->PortOpen());
    ASSERT_TRUE(device_->AwaitDriver());
    if (link.transport == Transport::TcpClient) {
      ASSERT_TRUE(PumpUntil([&] { return session_->LogsContaining("Device here").size() == 1; }));
    }
    port_->PortSetParent(&receiver_);
    session_->TakeNewLogs();  // the open's own lines
  }

  void TearDown() override {
    port_.reset();
    device_.reset();
    session_.reset();
  }

  // Queues `line`; its index goes to sent_ once the system took it whole.
  void Send(const std::string& line) {
    const size_t index = lines_.size();
    lines_.push_back(line);
    port_->PortSendData(line, [this, index] { sent_.push_back(index); });
  }

  // The lines whose action ran, in the order it ran, joined.
  std::string SentLines() const {
    std::string all;
    for (const size_t index : sent_) all += lines_[index];
    return all;
  }

  size_t Waiting() const {
    if (auto* serial = dynamic_cast<cSerialPortAbstractor*>(port_.get())) return serial->WaitingBytes();
    if (auto* stream = dynamic_cast<cIPStreamAbstractor*>(port_.get())) return stream->WaitingBytes();
    return dynamic_cast<cIPListenAbstractor*>(port_.get())->WaitingBytes();
  }

  size_t StallRefusals() { return session_->LogsContaining(kRefusedForStall).size(); }

  // Runs the loop until the device has every byte the system took.
  bool DeviceGetsEverythingSent() {
    const bool drained = PumpUntil([&] { return Waiting() == 0; });
    const bool received =
        drained && device_->WaitForReceived([&](const std::string& got) { return got.size() >= SentLines().size(); });
    if (!received) {
      ADD_FAILURE() << Waiting() << " bytes wait, " << device_->Received().size() << " received, "
                    << SentLines().size() << " acknowledged";
    }
    return received;
  }

  const std::string& Word() const { return link_.word; }

  TransportCase link_;
  std::unique_ptr<HostSession> session_;
  std::unique_ptr<LineDevice> device_;
  std::unique_ptr<iAbstractPort> port_;
  RecordingReceiver receiver_;
  int listen_port_ = 0;
  std::vector<std::string> lines_;
  std::vector<size_t> sent_;
};

class DeviceWrite : public PortOnDevice, public testing::WithParamInterface<TransportCase> {
 protected:
  void Open(int stall_ms = kStallMs) { OpenOver(GetParam(), stall_ms); }
};

const TransportCase kTransports[] = {{Transport::Pty, "serial"}, {Transport::Tcp, "TCP"}, {Transport::TcpClient, "TCP"}};

INSTANTIATE_TEST_SUITE_P(Transports, DeviceWrite,
                         testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(testsupport::NameOf(info.param.transport)); });

// Where the device's stall falls among the lines the host queued.
enum class StallPlace { InsideALargeLine, AmongShortLines, AfterTheLastLine };

const char* NameOf(StallPlace place) {
  switch (place) {
    case StallPlace::InsideALargeLine:
      return "InsideALargeLine";
    case StallPlace::AmongShortLines:
      return "AmongShortLines";
    case StallPlace::AfterTheLastLine:
      return "AfterTheLastLine";
  }
  return "";
}

std::vector<std::string> LinesFor(StallPlace place) {
  std::vector<std::string> lines;
  switch (place) {
    case StallPlace::InsideALargeLine:
      for (int i = 1; i <= 1000; ++i) lines.push_back(UnitLine(i));
      lines.push_back("big=" + std::string(200 * 1024, '9') + "\r");
      for (int i = 1001; i <= 2000; ++i) lines.push_back(UnitLine(i));
      break;
    case StallPlace::AmongShortLines:
      for (int i = 1; i <= 4000; ++i) lines.push_back(UnitLine(i));
      break;
    case StallPlace::AfterTheLastLine:
      for (int i = 1; i <= 3; ++i) lines.push_back(UnitLine(i));
      break;
  }
  return lines;
}

class StalledDeviceWrite : public PortOnDevice,
                           public testing::WithParamInterface<std::tuple<TransportCase, StallPlace>> {};

INSTANTIATE_TEST_SUITE_P(TransportsAndPlaces, StalledDeviceWrite,
                         testing::Combine(testing::ValuesIn(kTransports),
                                          testing::Values(StallPlace::InsideALargeLine, StallPlace::AmongShortLines,
                                                          StallPlace::AfterTheLastLine)),
                         [](const auto& info) {
                           return std::string(testsupport::NameOf(std::get<0>(info.param).transport)) +
                                  NameOf(std::get<1>(info.param));
                         });

// The device stops reading, the host queues the lines, the device reads
// again once the stall has passed: it gets exactly the lines acknowledged,
// each whole and in order, and every other line was refused with its own
// line. A line sent after that arrives as a line of its own.
TEST_P(StalledDeviceWrite, TheDeviceGetsEveryAcknowledgedLineWholeAndNoRefusedOne) {
  const auto& [link, place] = GetParam();
  const bool stalls = place != StallPlace::AfterTheLastLine;
  ASSERT_NO_FATAL_FAILURE(OpenOver(link, kStallMs));
  {
    device_->StopReading();
    for (const auto& line : LinesFor(place)) Send(line);
    if (stalls) {
      ASSERT_TRUE(PumpUntil([&] { return StallRefusals() > 0; })) << Waiting() << " " << sent_.size();
    } else {
      rt::DoEvents(2 * kStallMs);
    }
    ASSERT_TRUE(device_->ResumeReading());
    ASSERT_TRUE(DeviceGetsEverythingSent());

    for (size_t i = 1; i < sent_.size(); ++i) ASSERT_EQ(sent_[i], sent_[i - 1] + 1) << "acknowledged in order";
    // Refused for the stall, or for the bound before it: one line each.
    EXPECT_EQ(session_->LogsContaining(" write refused: ").size(), lines_.size() - sent_.size())
        << "one line for each line not carried out";
    EXPECT_EQ(sent_.size() < lines_.size(), stalls);
    // Refused at once until the port has seen the device take bytes again,
    // then sent; no refused copy ever follows it.
    ASSERT_TRUE(PumpUntil([&] {
      Send("7=on\r");
      return lines_[sent_.back()] == "7=on\r";
    }));
    ASSERT_TRUE(DeviceGetsEverythingSent());
    EXPECT_TRUE(device_->Received() == SentLines())
        << device_->Received().size() << " bytes received, " << SentLines().size() << " acknowledged";
    EXPECT_TRUE(receiver_.errors.empty());
    EXPECT_TRUE(port_->PortOpen()) << "the device is slow, not gone";
  }
}

// Until the device takes something again, a line is refused at once: the
// host is not made to wait out the stall time for each one.
TEST_P(DeviceWrite, WhileTheDeviceStillTakesNothingLinesAreRefusedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Open());
  device_->StopReading();
  for (int i = 1; i <= 3; ++i) Send(std::string(64 * 1024, 'a') + "\r");
  ASSERT_TRUE(PumpUntil([&] { return StallRefusals() > 0; }));
  const size_t refusals = StallRefusals();

  // Waiting out the stall time for each would take 100 stall times; the
  // bound leaves room for a loaded machine and a sanitizer build.
  const std::string line = std::string(60 * 1024, 'b') + "\r";
  const auto start = Clock::now();
  for (int i = 1; i <= 100; ++i) Send(line);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(10 * kStallMs));
  EXPECT_EQ(StallRefusals(), refusals + 100);
  EXPECT_LT(Waiting(), 64u * 1024 + 2) << "nothing but the started line waits";

  ASSERT_TRUE(device_->ResumeReading());
  ASSERT_TRUE(DeviceGetsEverythingSent());
  Send("next\r");
  ASSERT_TRUE(DeviceGetsEverythingSent());
  EXPECT_EQ(lines_[sent_.back()], "next\r");
  EXPECT_TRUE(device_->Received() == SentLines());
}

// A line the system takes is acknowledged on the loop's next turn, also
// when the device has not read it: nothing waits for the device's reading.
TEST_P(DeviceWrite, ALineTheSystemTakesIsAcknowledgedWithoutWaitingForTheDevice) {
  ASSERT_NO_FATAL_FAILURE(Open());
  device_->StopReading();
  Send(UnitLine(1));
  rt::DoEvents(0);
  EXPECT_EQ(sent_, std::vector<size_t>{0});
  ASSERT_TRUE(device_->ResumeReading());
  ASSERT_TRUE(DeviceGetsEverythingSent());
  EXPECT_EQ(device_->Received(), UnitLine(1));
}

// An empty line has nothing to send, but is done only in its turn: its
// action never overtakes a line queued before it.
TEST_P(DeviceWrite, AnEmptyLineIsDoneInItsTurn) {
  ASSERT_NO_FATAL_FAILURE(Open(5000));
  device_->StopReading();
  Send(std::string(200 * 1024, 'e') + "\r");
  Send("");
  rt::DoEvents(0);
  EXPECT_TRUE(sent_.empty());
  ASSERT_TRUE(device_->ResumeReading());
  ASSERT_TRUE(DeviceGetsEverythingSent());
  EXPECT_EQ(sent_, (std::vector<size_t>{0, 1}));
}

// A line queued just before the port closes still goes when the system
// takes it then: a command followed by the host's quit is carried out.
TEST_P(DeviceWrite, ALineQueuedRightBeforeTheCloseStillGoes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Send(UnitLine(1));
  port_->PortClose();
  EXPECT_EQ(sent_, std::vector<size_t>{0});
  EXPECT_TRUE(device_->WaitForReceived([](const std::string& got) { return got == UnitLine(1); }))
      << device_->Received();
}

TEST_P(DeviceWrite, ALineBeyondTheQueueBoundIsRefusedWholeWithItsLine) {
  ASSERT_NO_FATAL_FAILURE(Open(5000));
  device_->StopReading();
  const std::string quarter(kQueueLimit / 4, 'q');
  std::vector<LogLine> logs;
  while (logs.empty() && lines_.size() < 8) {
    Send(quarter);
    logs = session_->TakeNewLogs();
  }
  EXPECT_EQ(logs, (std::vector<LogLine>{{4, "testport: " + Word() + " write refused: more than " +
                                                std::to_string(kQueueLimit) +
                                                " bytes would wait for the device; this line of " +
                                                std::to_string(quarter.size()) + " bytes is not carried out"}}));
  EXPECT_LE(Waiting(), kQueueLimit);

  ASSERT_TRUE(device_->ResumeReading());
  ASSERT_TRUE(DeviceGetsEverythingSent());
  EXPECT_EQ(sent_.size(), lines_.size() - 1) << "all but the refused one";
  EXPECT_TRUE(device_->Received() == SentLines());
}

// What a waiting line keeps beside its bytes counts against the bound: a
// command's acknowledgement waits as its wire form, which holds the host's
// PkID, so commands with long PkIDs reach the bound long before their own
// bytes would, and what waits stays within it.
TEST_P(DeviceWrite, AnAcknowledgementWaitingBesideItsLineCountsAgainstTheBound) {
  ASSERT_NO_FATAL_FAILURE(Open(5000));
  device_->StopReading();
  // The link is full: what follows waits in the queue.
  Send(std::string(kQueueLimit / 4, 'j') + "\r");
  ASSERT_TRUE(PumpUntil([&] { return Waiting() > 0 && Waiting() < kQueueLimit / 4; }));
  cQuillardCommand command;
  command.SetMulti("mcmd", "SetValue");
  command.SetMulti("PkID", std::string(60000, '9'));
  const std::string line = std::string(199, 'v') + "\r";
  size_t queued = 0;
  std::vector<LogLine> logs;
  while (logs.empty() && queued < 100) {
    port_->PortSendData(line, CommandSupportModule::AcknowledgeLater(command));
    ++queued;
    logs = session_->TakeNewLogs();
  }
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].text.find("testport: " + Word() + " write refused: more than " + std::to_string(kQueueLimit) +
                              " bytes would wait for the device"),
            0u)
      << logs[0].text;
  EXPECT_LE(queued, (kQueueLimit - Waiting()) / 60000 + 2) << "lines queued before the refusal";
}

// The device goes away while lines wait: its loss reaches the receiver
// once, and what waited is never acknowledged.
TEST_P(DeviceWrite, LinesWaitingWhenTheDeviceGoesAwayAreNotAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(Open(5000));
  device_->StopReading();
  Send(std::string(200 * 1024, 'w') + "\r");
  Send(UnitLine(2));
  ASSERT_GT(Waiting(), 0u);
  device_->GoAway();
  ASSERT_TRUE(PumpUntil([&] { return !receiver_.errors.empty(); }));
  rt::DoEvents(50);
  EXPECT_EQ(receiver_.errors.size(), 1u);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(Waiting(), 0u);
}

// Once the link has closed (the driver closed it, or the device went away)
// nothing reopens it: a line for the device then is refused with its line,
// and its action never runs.
TEST_P(DeviceWrite, ALineAfterTheLinkEndedIsRefusedWithItsLine) {
  for (const bool deviceLeaves : {false, true}) {
    SCOPED_TRACE(deviceLeaves ? "the device went away" : "the driver closed the port");
    ASSERT_NO_FATAL_FAILURE(Open());
    if (deviceLeaves) {
      device_->GoAway();
      ASSERT_TRUE(PumpUntil([&] { return !receiver_.errors.empty(); }));
    } else {
      port_->PortClose();
    }
    session_->TakeNewLogs();
    Send(UnitLine(1));
    rt::DoEvents(20);
    EXPECT_EQ(session_->TakeNewLogs(),
              (std::vector<LogLine>{{4, "testport: " + Word() + " write refused: the device link is closed; this line of " +
                                            std::to_string(UnitLine(1).size()) + " bytes is not carried out"}}));
    EXPECT_TRUE(sent_.empty());
    port_.reset();
    device_.reset();
    session_.reset();
    receiver_.errors.clear();
    lines_.clear();
  }
}

// A device that connects to the driver: an access point back from a power
// loss connects anew while its old connection, stalled, still looks open.
class ListeningDeviceWrite : public DeviceWrite {};

INSTANTIATE_TEST_SUITE_P(Listener, ListeningDeviceWrite,
                         testing::Values(TransportCase{Transport::TcpClient, "TCP"}),
                         [](const auto& info) { return std::string(testsupport::NameOf(info.param.transport)); });

TEST_P(ListeningDeviceWrite, ANewConnectionDuringAStallIsServedAtOnceAndTakesTheLaterLines) {
  ASSERT_NO_FATAL_FAILURE(Open(5000));
  device_->StopReading();
  Send(std::string(200 * 1024, 'r') + "\r");
  Send(UnitLine(1));
  rt::DoEvents(0);
  ASSERT_GT(Waiting(), 0u);

  testsupport::TcpClientDevice back(kDeviceReceiveBuffer);
  const auto start = Clock::now();
  ASSERT_TRUE(back.Connect(listen_port_));
  ASSERT_TRUE(PumpUntil([&] { return !session_->LogsContaining("Device back from ").empty(); }));
  EXPECT_LT(Clock::now() - start, 1s) << "taken at once, not after the stall";
  EXPECT_EQ(Waiting(), 0u) << "what waited for the old connection ends";

  Send("7=on\r");
  EXPECT_TRUE(PumpUntil([&] { return back.Received() == "7=on\r"; })) << back.Received();
  EXPECT_EQ(sent_, std::vector<size_t>{2}) << "only the line for the new connection is acknowledged";
  // The two commands that waited, the begun one among them, are named as
  // not carried out, once.
  const auto refusals = session_->LogsContaining(" write refused");
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].text.find("write refused: the connection was replaced; 2 waiting lines are not carried out"),
            std::string::npos)
      << refusals[0].text;
  EXPECT_EQ(refusals[0].level, 4);
}

}  // namespace
}  // namespace portstest
