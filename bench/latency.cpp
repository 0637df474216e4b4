/*
 * Times host commands and device reports through running drivers and reduces the samples to
 * percentiles. MeasureInTurns gives each subject one round before any gets its next, so a change
 * in machine load falls on all of them alike. Command rounds come before report rounds, and the
 * first step that does not arrive ends the whole run with a text.
 */
#include "bench/latency.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double MicrosecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// "" or which step did not come.
std::string CommandRound(Subject& subject, int round, bool counted) {
  Session& session = subject.session;
  // Numbers wrap at the modulo, which must not be 0: with 100, round 250 uses command 50.
  const Command command = session.Row().command(round % session.Row().sequenceModulo);
  // Set up before sending, so that a completion that comes while WaitAtDevice runs is not missed.
  session.ExpectCompletion(command.completion);
  const auto start = Clock::now();
  if (!session.Host().Send(command.fromHost)) return "cannot be sent";
  if (!session.WaitAtDevice(command.atDevice)) return "did not reach the device";
  const double toDevice = MicrosecondsSince(start);
  if (!command.ackAtHost.empty() && !session.WaitAtHost(command.ackAtHost, false)) return "was not acknowledged";
  const double toAck = MicrosecondsSince(start);
  const auto completed = session.CompletedAt();
  if (!command.completion.empty() && !command.ackAtHost.empty() && !completed) return "was not completed by the device";
  if (counted) {
    subject.commandToDevice.Add(toDevice);
    if (!command.ackAtHost.empty()) subject.commandToAck.Add(toAck);
    // With the acknowledgement at 900 µs and the completion at 700 µs this adds 200 µs, the part
    // left after the device was done.
    if (completed && !command.ackAtHost.empty()) subject.completionToAck.Add(toAck - MicrosecondsBetween(start, *completed));
  }
  return "";
}

bool ReportRound(Subject& subject, int round, bool counted) {
  Session& session = subject.session;
  const Report report = session.Row().report(round % session.Row().sequenceModulo);
  const auto start = Clock::now();
  if (!session.Device().Write(report.fromDevice)) return false;
  if (!session.WaitAtHost(report.atHost, true)) return false;
  if (counted) subject.reportToHost.Add(MicrosecondsSince(start));
  return true;
}

}  // namespace

double Samples::Percentile(double percent) const {
  if (values_.empty()) return 0;
  std::vector<double> sorted = values_;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank, with no interpolation: of 10 samples, 50 percent picks the 5th and 95 percent
  // the 10th. Clamping makes 0 percent the smallest sample.
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
  const size_t index = static_cast<size_t>(std::clamp(rank, 1.0, static_cast<double>(sorted.size()))) - 1;
  return sorted[index];
}

std::string MeasureInTurns(const std::vector<Subject*>& subjects, int rounds, int warmUp) {
  // With a warmUp of 10 and 100 rounds, i runs from 0 to 109 and samples count from 10 on. The
  // number in a failure text includes the warm-up.
  for (int i = 0; i < warmUp + rounds; ++i) {
    for (Subject* subject : subjects) {
      if (!subject->session.Row().command) continue;
      if (const std::string failure = CommandRound(*subject, i, i >= warmUp); !failure.empty()) {
        return "host command " + std::to_string(i) + " " + failure;
      }
    }
  }
  for (int i = 0; i < warmUp + rounds; ++i) {
    for (Subject* subject : subjects) {
      if (subject->session.Row().report && !ReportRound(*subject, i, i >= warmUp)) {
        return "device report " + std::to_string(i) + " did not reach the host";
      }
    }
  }
  return "";
}

}  // namespace bench
