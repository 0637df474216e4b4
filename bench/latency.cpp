#include "bench/latency.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::HostPacket;

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One set-point command: sent, seen on the device, acknowledged.
bool CommandRound(Subject& subject, int round, bool counted) {
  HostEnd& host = subject.host;
  PtyEnd& device = subject.device;
  const std::string value = std::to_string(60 + round % 20);
  const std::string id = std::to_string(round);
  const std::string packet =
      testsupport::EncodeKeyValue({{"mcmd", "SetValue"}, {"addr", "HEAT"}, {"Valu", value}, {"PkID", id}});
  const auto start = Clock::now();
  if (!host.Send(packet)) return false;
  if (!device.WaitFor("heat=" + value + "\r")) return false;
  const double to_device = MicrosecondsSince(start);
  if (!host.WaitForPacket([&](const HostPacket& p) { return p.Key("mcmd") == "ACK" && p.Key("PkID") == id; })) {
    return false;
  }
  const double to_ack = MicrosecondsSince(start);
  if (counted) {
    subject.commandToDeviceLine.Add(to_device);
    subject.commandToAck.Add(to_ack);
  }
  return true;
}

// One temperature reading: written by the device, reported to the host.
bool ReportRound(Subject& subject, int round, bool counted) {
  HostEnd& host = subject.host;
  PtyEnd& device = subject.device;
  const std::string value = std::to_string(15 + round % 10) + "." + std::to_string(round % 10);
  const auto start = Clock::now();
  if (!device.Write("temp=" + value + "\r")) return false;
  if (!host.WaitForPacket([&](const HostPacket& p) {
        return p.Key("mcmd") == "SetValue" && p.Key("addr") == "temp" && p.Key("Valu") == value;
      })) {
    return false;
  }
  if (counted) subject.deviceLineToReport.Add(MicrosecondsSince(start));
  return true;
}

}  // namespace

double Samples::Percentile(double percent) const {
  if (values_.empty()) return 0;
  std::vector<double> sorted = values_;
  std::sort(sorted.begin(), sorted.end());
  const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
  const size_t index = static_cast<size_t>(std::clamp(rank, 1.0, static_cast<double>(sorted.size()))) - 1;
  return sorted[index];
}

std::string MeasureInTurns(const std::vector<Subject*>& subjects, int rounds, int warmUp) {
  for (int i = 0; i < warmUp + rounds; ++i) {
    for (Subject* subject : subjects) {
      if (!CommandRound(*subject, i, i >= warmUp)) return "host command " + std::to_string(i) + " did not come back";
    }
  }
  for (int i = 0; i < warmUp + rounds; ++i) {
    for (Subject* subject : subjects) {
      if (!ReportRound(*subject, i, i >= warmUp)) return "device line " + std::to_string(i) + " did not reach the host";
    }
  }
  return "";
}

}  // namespace bench
