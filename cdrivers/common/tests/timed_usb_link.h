// A USB interface for tests of the report port on a clock of its own: a
// wait jumps to the next message due or to its deadline, so the waits and
// late windows of seconds take no time. Each write can be answered with
// reports after delays of its own, and messages can be set at any moment.
// A message has arrived once the clock reached its moment: one due when a
// write goes out was there before it, as in a queue the driver had not
// read yet.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "cdrivers/common/usb_device.h"
#include "cdrivers/common/usb_report_link.h"

class TimedUsbLink : public iUsbReportLink {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Seconds = std::chrono::duration<double>;

  // A report the interface sends `after` seconds past the write it answers.
  struct Reply {
    double after = 0;
    Bytes report;
  };
  struct Written {
    double at = 0;  // seconds since the link was made
    Bytes bytes;
  };

  // The replies to the next writes, one list per write in order; writes
  // beyond the script get none.
  std::deque<std::vector<Reply>> replies;
  std::vector<Written> writes;
  // Writes fail (and are not recorded) while set.
  bool refuseWrites = false;

  // A message at `at` seconds since the link was made.
  void Send(double at, Bytes report) { Due(at, UsbMessage{UsbMessageKind::kReport, report.size(), 0}, std::move(report)); }
  void Unplug(double at) { Due(at, UsbMessage{UsbMessageKind::kUnplugged, 0, 0}, {}); }
  double Elapsed() const { return Seconds(now_ - start_).count(); }

  int WriteReport(std::span<const std::uint8_t> bytes) override {
    if (refuseWrites) return kUsbWriteFailed;
    writes.push_back({Elapsed(), Bytes(bytes.begin(), bytes.end())});
    if (!replies.empty()) {
      for (const Reply& reply : replies.front()) Send(Elapsed() + reply.after, reply.report);
      replies.pop_front();
    }
    return 0;
  }

  UsbMessage ReadUntil(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
    if (due_.empty() || due_.begin()->first > deadline) {
      now_ = std::max(now_, deadline);
      return UsbMessage{UsbMessageKind::kTimeout, 0, 0};
    }
    auto next = due_.begin();
    now_ = std::max(now_, next->first);
    NumberArrival(next->second);
    UsbMessage message = next->second.message;
    message.count = std::min(next->second.report.size(), buffer.size());
    std::copy_n(next->second.report.begin(), message.count, buffer.begin());
    due_.erase(next);
    return message;
  }

  std::uint64_t ArrivedSoFar() override {
    for (auto it = due_.begin(); it != due_.end() && it->first <= now_; ++it) NumberArrival(it->second);
    return arrived_;
  }

  Clock::time_point Now() const override { return now_; }

 private:
  struct Message {
    UsbMessage message;
    Bytes report;
  };
  // Messages are numbered in the order they arrive, the first time they
  // are looked at.
  void NumberArrival(Message& due) {
    if (due.message.arrival == 0) due.message.arrival = ++arrived_;
  }
  void Due(double at, UsbMessage message, Bytes report) {
    const auto when = start_ + std::chrono::duration_cast<Clock::duration>(Seconds(at));
    due_.emplace(when, Message{message, std::move(report)});
  }

  const Clock::time_point start_ = Clock::now();
  Clock::time_point now_ = start_;
  std::multimap<Clock::time_point, Message> due_;
  std::uint64_t arrived_ = 0;
};
