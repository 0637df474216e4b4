/*
 * Plays both neighbours of one driver program, the host it reports to and the device it controls,
 * and lets a caller wait for what the driver sends to either. Connect must succeed first; it
 * brings the driver to a known state. After that the waits share one pattern: look through what
 * has already arrived, then call Pump and look again until the deadline passes. Pump also passes
 * fresh device bytes to Answer, which writes back the model's reply.
 */
#include "bench/session.h"

#include <poll.h>

#include <algorithm>

#include "tests/support/deadline.h"

namespace bench {

using testsupport::Deadline;

Session::Session(const DriverRow& row)
    : row_(row), host_(row.format), device_(row.link), model_(row.model ? row.model() : nullptr) {}

std::string Session::Connect(std::chrono::milliseconds timeout) {
  if (!host_.Accept(timeout)) return row_.name + ": the driver did not connect to the host";
  if (!device_.AwaitDriver(timeout)) return row_.name + ": the driver did not open its device";
  // This deadline starts once both ends are connected and also runs during the wait for the first
  // device bytes. With a 10 s timeout, if those bytes take 6 s, the ready text and all set-up
  // steps share the remaining 4 s.
  const Deadline deadline(timeout);
  if (!row_.readyAtDevice.empty() && !WaitAtDevice(row_.readyAtDevice, timeout)) {
    return row_.name + ": the driver did not send its first device bytes";
  }
  if (!row_.readyAtHost.empty() && !WaitForText(row_.readyAtHost, deadline, row_.readyProbe)) {
    return row_.name + ": the driver never said it is ready";
  }
  // WaitForText leaves its match in the queue, so the queue is emptied here and after each step;
  // otherwise an old packet could satisfy the next step.
  host_.Packets().clear();
  for (const DriverRow::SetUpStep& step : row_.setUp) {
    if (!host_.Send(step.fromHost)) return row_.name + ": the driver stopped reading before its set-up";
    if (!WaitForText(step.doneAtHost, deadline)) {
      return row_.name + ": the driver never said \"" + step.doneAtHost + "\" after its set-up command";
    }
    host_.Packets().clear();
  }
  if (!row_.deviceHello.empty() && !device_.Write(row_.deviceHello)) return row_.name + ": the device cannot write";
  return "";
}

bool Session::WaitForText(const std::string& text, const testsupport::Deadline& deadline, const std::string& probe) {
  auto nextProbe = std::chrono::steady_clock::now();
  for (;;) {
    for (const HostPacket& packet : host_.Packets()) {
      if (packet.raw.find(text) != std::string::npos) return true;
    }
    if (!probe.empty() && std::chrono::steady_clock::now() >= nextProbe) {
      if (!device_.Write(probe)) return false;
      nextProbe += 200ms;
    }
    // With a probe the poll is cut to 20 ms, so the loop comes round in time for the next 200 ms
    // write.
    if (deadline.Passed() || !Pump(probe.empty() ? deadline.PollTimeout() : 20)) return false;
  }
}

void Session::ExpectCompletion(std::string bytes) {
  completion_ = std::move(bytes);
  completedAt_.reset();
}

bool Session::Answer(std::string_view fresh) {
  if (!model_ || fresh.empty()) return true;
  const std::string reply = model_->OnBytes(fresh);
  if (reply.empty()) return true;
  // Taken before the write, so the time spent writing is not counted in the completion time.
  const auto now = std::chrono::steady_clock::now();
  const bool written = device_.Write(reply);
  if (!completion_.empty() && !completedAt_ && reply.find(completion_) != std::string::npos) completedAt_ = now;
  return written;
}

bool Session::Pump(int timeout_ms) {
  pollfd fds[2] = {{host_.Fd(), POLLIN, 0}, {device_.Fd(), POLLIN, 0}};
  // A timeout is not a closed end, so it returns true and the callers' deadlines decide when to
  // give up.
  if (::poll(fds, 2, timeout_ms) <= 0) return true;
  bool open = true;
  if (fds[0].revents != 0) open = host_.ReadNow() && open;
  if (fds[1].revents != 0) {
    // The model sees exactly the bytes this read brought: callers trim
    // Received() as they match it, so an offset into it would drift.
    const size_t before = device_.Received().size();
    open = device_.ReadNow() && open;
    const std::string& got = device_.Received();
    open = Answer(std::string_view(got).substr(std::min(before, got.size()))) && open;
  }
  return open;
}

bool Session::WaitAtDevice(const std::string& bytes, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    std::string& got = device_.Received();
    const size_t at = got.find(bytes);
    if (at != std::string::npos) {
      got.erase(0, at + bytes.size());
      return true;
    }
    if (deadline.Passed() || !Pump(deadline.PollTimeout())) return false;
  }
}

bool Session::WaitAtHost(const std::string& expected, bool isReport, std::chrono::milliseconds timeout) {
  const std::string want =
      isReport ? MaskFree(Canonical(row_.format, expected), row_.reportFreeBytes) : Canonical(row_.format, expected);
  const Deadline deadline(timeout);
  for (;;) {
    auto& packets = host_.Packets();
    for (size_t i = 0; i < packets.size(); ++i) {
      const std::string got = isReport ? MaskFree(packets[i].canonical, row_.reportFreeBytes) : packets[i].canonical;
      if (got != want) continue;
      // The match goes too, so a duplicate must arrive again to count. Waiting for report 2
      // discards a queued report 1, so wait in order of arrival.
      packets.erase(packets.begin(), packets.begin() + static_cast<long>(i) + 1);
      return true;
    }
    packets.clear();
    if (deadline.Passed() || !Pump(deadline.PollTimeout())) return false;
  }
}

bool Session::DeviceGoesAway() {
  device_.GoAway();
  device_.Received().clear();
  if (row_.model) model_ = row_.model();
  return device_.AwaitDriver(5s);
}

}  // namespace bench
