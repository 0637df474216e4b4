// The driver's link in-process: a socket pair stands in for the controller,
// a HostCapture for the host. What the controller "answers" is written to
// its end before the driver waits, so every wait finds its bytes at once;
// a short acknowledgement time-out stands in for the 30 seconds.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cdrivers/common/tests/host_capture.h"
#include "cdrivers/meshline/tests/frame_bytes.h"
#include "cdrivers/meshline/zw_frame.h"
#include "cdrivers/meshline/zw_link.h"
#include "tests/support/fd_io.h"

namespace zwtest {

class ControllerEnd {
 public:
  ControllerEnd() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    driverEnd_.reset(ends[0]);
    controllerEnd_.reset(ends[1]);
    testsupport::SetNonBlocking(ends[1]);
  }

  int DriverDescriptor() const { return driverEnd_.get(); }
  // Bytes the controller sends to the driver.
  void Answer(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(testsupport::WriteAll(controllerEnd_.get(), Bytes(bytes), std::chrono::seconds(1)));
  }
  void Answer(const std::string& hex) { Answer(Hex(hex)); }
  // Everything the driver wrote since the last call, as hex.
  std::string Sent() {
    std::string bytes;
    testsupport::ReadAvailable(controllerEnd_.get(), bytes);
    return AsHex(bytes);
  }
  // The controller goes away.
  void Close() { controllerEnd_.reset(); }

  // From now on every frame the driver writes (SOF to checksum) is answered
  // with the next of `answers` ("" for silence), as a live controller
  // answers each try of a frame, on a thread of its own.
  void AnswerEachFrame(std::vector<std::string> answers) {
    stop_ = false;
    answerer_ = std::thread([this, answers = std::move(answers)] {
      std::size_t next = 0;
      std::string unparsed;
      while (!stop_) {
        pollfd waiter{controllerEnd_.get(), POLLIN, 0};
        if (poll(&waiter, 1, 5) <= 0) continue;
        std::string got;
        testsupport::ReadAvailable(controllerEnd_.get(), got);
        answeredSent_ += got;
        unparsed += got;
        std::size_t at = 0;
        while (at < unparsed.size()) {
          if (static_cast<std::uint8_t>(unparsed[at]) != 0x01) {
            ++at;
            continue;
          }
          if (at + 1 >= unparsed.size()) break;
          const std::size_t end = at + 2 + static_cast<std::uint8_t>(unparsed[at + 1]);
          if (end > unparsed.size()) break;
          at = end;
          if (next < answers.size()) Answer(answers[next++]);
        }
        unparsed.erase(0, at);
      }
    });
  }
  // Stops answering; everything the driver wrote meanwhile, as hex.
  std::string FinishAnswering() {
    stop_ = true;
    if (answerer_.joinable()) answerer_.join();
    std::string rest;
    testsupport::ReadAvailable(controllerEnd_.get(), rest);
    return AsHex(std::exchange(answeredSent_, {}) + rest);
  }
  ~ControllerEnd() { FinishAnswering(); }

 private:
  rt::UniqueFd driverEnd_;
  rt::UniqueFd controllerEnd_;
  std::thread answerer_;
  std::atomic<bool> stop_{false};
  std::string answeredSent_;
};

// What a live controller answers a request (SOF to the last data byte)
// with: its ACK and, for a request that gets one, its response (for a
// SEND_DATA the one that accepts it).
inline std::string AckAndResponse(const std::string& request) {
  const auto bytes = Hex(request);
  const std::uint8_t function = bytes.size() > 3 ? bytes[3] : 0;
  if (!zw::AnswersWithResponse(function)) return "06";
  if (function == zw::kFuncSendData) return "06 01 04 01 13 01 E8";
  if (function == zw::kFuncMemoryGetId) return "06 " + AsHex(Frame("01 08 01 20 C0 FF EE 01 01"));
  char response[16];
  std::snprintf(response, sizeof response, "01 03 01 %02X", function);
  return "06 " + AsHex(Frame(response));
}

// The log texts written to the host, as (level, text) with the tag cut off.
inline std::vector<std::pair<int, std::string>> LogsWithoutTag(HostCapture& host, const std::string& tag) {
  auto logs = host.Logs();
  for (auto& [level, text] : logs) {
    if (text.rfind(tag, 0) == 0) text = text.substr(tag.size());
  }
  return logs;
}

inline bool HasLog(const std::vector<std::pair<int, std::string>>& logs, const std::string& text) {
  for (const auto& log : logs) {
    if (log.second == text) return true;
  }
  return false;
}

}  // namespace zwtest
