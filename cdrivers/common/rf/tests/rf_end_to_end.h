// End-to-end runs of a radio driver program: the real binary against the
// fake host and a receiver on a pseudo-terminal. Both radio drivers' tests
// use it; each gives its program name and log tag.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"
#include "tests/support/pty_device.h"

namespace testsupport {

class RfEndToEnd {
 public:
  RfEndToEnd(std::string program, std::string tag) : program_(std::move(program)), tag_(std::move(tag)) {}

  // Starts the program on the pseudo-terminal and takes its greeting.
  ::testing::AssertionResult Launch(const std::string& name = "radio") {
    if (!pty.IsOpen()) return ::testing::AssertionFailure() << "no pseudo-terminal";
    driver = std::make_unique<DriverProcess>(
        std::vector<std::string>{ProgramPath(program_), pty.SlavePath(), "127.0.0.1", std::to_string(host.Port()), name});
    if (!host.Accept()) return ::testing::AssertionFailure() << "no connection; output: " << driver->Output();
    greeting = host.ReadGreeting();
    return ::testing::AssertionSuccess();
  }

  // Launches the program and waits for "Ready !".
  ::testing::AssertionResult Start(const std::string& name = "radio") {
    if (auto launched = Launch(name); !launched) return launched;
    if (!packets.WaitForLog(Log("Ready !"))) {
      return ::testing::AssertionFailure() << "no \"Ready !\"; got:\n" << packets.Transcript() << driver->Output();
    }
    return ::testing::AssertionSuccess();
  }

  std::string Log(const std::string& text) const { return tag_ + text; }

  // Waits for the log line and answers its level (-1 when it never came).
  int LevelOf(const std::string& text) {
    const auto log = packets.WaitForLog(Log(text));
    return log ? log->level : -1;
  }

  // The next packet with header letter `kind`, as its bytes.
  std::optional<std::string> NextReport(char kind, std::chrono::milliseconds timeout = 5s) {
    const auto packet = packets.WaitFor([kind](const CPacket& p) { return p.kind == kind; }, timeout);
    if (!packet) return std::nullopt;
    return packet->raw;
  }

  bool Send(const std::string& bytes) { return host.Send(bytes); }

  // The texts of the log packets received so far, tag included, in order.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const CPacket& packet : packets.Pump()) {
      if (packet.IsLog()) texts.push_back(packet.text);
    }
    return texts;
  }

  std::optional<int> Quit() {
    host.Send(EncodeCCcm('Q'));
    return driver->WaitForExit();
  }

  FakeHost host;
  CPacketStream packets{host};
  PtyDevice pty;
  std::unique_ptr<DriverProcess> driver;
  std::string greeting;

 private:
  std::string program_;
  std::string tag_;
};

}  // namespace testsupport
