// Timing the two paths through a program that stands between the host and
// its device: a host command to its device bytes and on to its
// acknowledgement, and a device report to its host packet.
#pragma once

#include <string>
#include <vector>

#include "bench/session.h"

namespace bench {

// Latencies of one path, in microseconds.
class Samples {
 public:
  void Add(double microseconds) { values_.push_back(microseconds); }
  size_t Count() const { return values_.size(); }
  const std::vector<double>& Values() const { return values_; }
  double Median() const { return Percentile(50); }
  // Nearest-rank percentile; 0 when there are no samples.
  double Percentile(double percent) const;

 private:
  std::vector<double> values_;
};

// One program under measurement, with the host and device it talks to.
struct Subject {
  explicit Subject(const DriverRow& row) : session(row) {}
  Session session;
  // Host command sent -> device bytes read.
  Samples commandToDevice;
  // Host command sent -> device bytes read -> acknowledgement read (only
  // for rows whose commands are acknowledged).
  Samples commandToAck;
  // The device's completion bytes written -> acknowledgement read (only
  // for rows whose device finishes a command, Command::completion).
  Samples completionToAck;
  // Device report written -> host packet read.
  Samples reportToHost;
};

// Runs `rounds` of each path through every subject, taking turns round by
// round so that whatever else the machine does weighs on all of them alike.
// The first `warmUp` rounds are not counted. Answers "" or what went wrong.
std::string MeasureInTurns(const std::vector<Subject*>& subjects, int rounds, int warmUp);

}  // namespace bench
