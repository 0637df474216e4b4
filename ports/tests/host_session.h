// The driver side of a host link for port tests: installs a port row and a
// host-link row, connects the process's host socket to a fake host on loopback,
// and reads back the log lines that reach the host. Resets the module flags
// that the ports read and write, before and after.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hostlink/command_support.h"
#include "hostlink/globals.h"
#include "hostlink/host_profile.h"
#include "hostlink/quillard_support.h"
#include "hostlink/tests/test_row.h"
#include "ports/port_profile.h"
#include "runtime/tests/pump_until.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"

namespace portstest {

using namespace std::chrono_literals;

using rt::PumpUntil;

struct LogLine {
  int level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

inline void PrintTo(const LogLine& line, std::ostream* os) {
  *os << "(" << line.level << ", \"" << testsupport::Printable(line.text) << "\")";
}

inline void ResetModuleFlags() {
  Globals::DoQuit = false;
  Globals::DebugMode = false;
}

class HostSession {
 public:
  explicit HostSession(const ports::PortProfile& port_row,
                       const hostlink::HostLinkProfile& host_row = hostlink_test::TestRow())
      : stream_(host_) {
    ResetModuleFlags();
    hostlink::InstallProfile(host_row);
    ports::InstallPortProfile(port_row);
    QuillardSupport::OpenQuillardConnection("127.0.0.1", host_.Port(), "port-test");
    ready_ = host_.Accept() && PumpUntil(QuillardSupport::IsConnected) && !host_.ReadGreeting().empty();
    if (ready_) TakeNewLogs();
  }
  ~HostSession() {
    QuillardSupport::QuillardSocket.reset();
    ResetModuleFlags();
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  bool Ready() const { return ready_; }
  testsupport::FakeHost& Host() { return host_; }

  // Every log line that the driver side logged before this call, in order.
  std::vector<LogLine> Logs() {
    const std::string marker = kMarker + std::to_string(++markers_);
    QuillardSupport::QuillardSocket->SendLog(marker, 1);
    QuillardSupport::PollHost();
    stream_.WaitForLog(marker);
    std::vector<LogLine> lines;
    for (const auto& packet : stream_.Packets()) {
      if (packet.IsLog() && packet.text.rfind(kMarker, 0) != 0) lines.push_back({packet.level, packet.text});
    }
    return lines;
  }

  // The log lines logged since the last call (or since the link came up,
  // which leaves out the row's connecting line).
  std::vector<LogLine> TakeNewLogs() {
    auto lines = Logs();
    std::vector<LogLine> fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, lines.size())),
                               lines.end());
    taken_ = lines.size();
    return fresh;
  }

  // The log lines that contain `text`.
  std::vector<LogLine> LogsContaining(const std::string& text) {
    std::vector<LogLine> found;
    for (auto& line : Logs()) {
      if (line.text.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  static constexpr const char* kMarker = "--- end of test step ";

  testsupport::FakeHost host_;
  testsupport::HostPacketStream stream_;
  bool ready_ = false;
  int markers_ = 0;
  size_t taken_ = 0;
};

}  // namespace portstest
