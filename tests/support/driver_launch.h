// Starts a driver program against a fake host and waits for it to greet;
// then waits for its log lines. The fixture every driver's end-to-end tests
// share: a test owns one LaunchedDriver and reads packets off Stream().
//
//   LaunchedDriver driver;
//   ASSERT_TRUE(driver.Start(line_without_host_positions..., "qtherm:e2e"));
//
// Every wait has a deadline; a driver that never connects or never logs
// fails the test with what it printed and what the host received.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace testsupport {

class LaunchedDriver {
 public:
  LaunchedDriver() = default;
  LaunchedDriver(const LaunchedDriver&) = delete;
  LaunchedDriver& operator=(const LaunchedDriver&) = delete;

  FakeHost& Host() { return host_; }
  HostPacketStream& Stream() { return stream_; }
  DriverProcess& Process() { return *process_; }
  // The host's own positions of a command line: address, port, connection id.
  std::vector<std::string> HostPositions(const std::string& connection_id) const {
    return {"127.0.0.1", std::to_string(host_.Port()), connection_id};
  }

  // Starts `command_line` (program path first) and waits until it has
  // connected and sent `greeting` (tag and connection id).
  ::testing::AssertionResult Start(const std::vector<std::string>& command_line, const std::string& greeting,
                                   std::chrono::milliseconds timeout = 5s) {
    if (!host_.IsListening()) return ::testing::AssertionFailure() << "the fake host cannot listen";
    process_ = std::make_unique<DriverProcess>(command_line);
    if (!host_.Accept(timeout)) {
      return ::testing::AssertionFailure() << "the driver never connected; it printed:\n" << process_->Output();
    }
    const std::string got = host_.ReadGreeting(timeout);
    if (got != greeting) {
      return ::testing::AssertionFailure() << "greeting \"" << Printable(got) << "\", expected \"" << greeting << "\"";
    }
    return ::testing::AssertionSuccess();
  }

  // Waits for a log line holding `text`; it must be exactly `text` at `level`.
  ::testing::AssertionResult ExpectLog(const std::string& text, int level,
                                       std::chrono::milliseconds timeout = 5s) {
    const auto log = stream_.WaitForLog(text, timeout);
    if (!log) return ::testing::AssertionFailure() << "no log \"" << text << "\"; got:\n" << Transcript(stream_.Packets());
    if (log->text != text || log->level != level) {
      return ::testing::AssertionFailure() << "log (" << log->level << ") \"" << Printable(log->text) << "\", expected ("
                                           << level << ") \"" << text << "\"";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  FakeHost host_;
  HostPacketStream stream_{host_};
  std::unique_ptr<DriverProcess> process_;
};

}  // namespace testsupport
