// pnx-bench: what thermoline costs on its two paths and at rest.
//
// From one run it reports
//   - a host command through the driver to the device line and back to its
//     acknowledgement, and a device line through the driver to its report
//     packet: median and 99th percentile over a few thousand rounds on a
//     pseudo-terminal, beside the same bytes through a minimal poll(2)
//     relay;
//   - the CPU time and peak resident memory of a driver left idle for ten
//     seconds with its host and device connected.
// Targets: median within 2x of the relay, 99th percentile under 1 ms, idle
// CPU under 0.5% of one core, peak resident memory under 8 MB.
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench/child_process.h"
#include "bench/endpoints.h"
#include "bench/latency.h"
#include "bench/poll_relay.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace bench {
namespace {

constexpr int kRounds = 3000;
constexpr int kWarmUpRounds = 200;
constexpr auto kIdleTime = 10s;

constexpr double kMedianRatioTarget = 2.0;
constexpr double kP99TargetUs = 1000;
constexpr double kIdleCpuTargetPercent = 0.5;
constexpr double kPeakMemoryTargetMb = 8;

std::vector<std::string> DriverCommandLine(const PtyEnd& device, const HostEnd& host) {
  return {testsupport::ProgramPath("thermoline"), device.SlavePath(), "127.0.0.1", std::to_string(host.Port()),
          "bench"};
}

// Starts thermoline and waits until it is in its main loop (it pings the
// device once it is).
bool StartDriver(ChildProcess& driver, HostEnd& host, PtyEnd& device) {
  return driver.Started() && host.Accept() && device.WaitFor("ping=\r");
}

// Measures thermoline and the relay side by side; "" or what went wrong.
std::string MeasureLatencies(Subject& driver, Subject& relay) {
  ChildProcess driver_process(DriverCommandLine(driver.device, driver.host));
  if (!StartDriver(driver_process, driver.host, driver.device)) return "thermoline did not start";
  const int relay_port = relay.host.Port();
  const std::string relay_device = relay.device.SlavePath();
  ChildProcess relay_process([&] { return RunPollRelay(relay_port, relay_device); });
  if (!relay_process.Started() || !relay.host.Accept()) return "the relay did not start";

  const std::string failure = MeasureInTurns({&driver, &relay}, kRounds, kWarmUpRounds);
  driver.host.Send(testsupport::EncodeCcm('Q'));
  relay.host.Close();
  driver_process.Wait(5s);
  relay_process.Wait(5s);
  return failure;
}

struct IdleCost {
  double cpuPercent = 0;
  double peakMb = 0;
  // From the rusage of the ended driver, start-up and exit included.
  double wholeRunCpuMs = 0;
  double wholeRunPeakMb = 0;
  std::string failure;
};

IdleCost FailedIdle(const std::string& why) {
  IdleCost failed;
  failed.failure = why;
  return failed;
}

IdleCost MeasureIdle() {
  HostEnd host;
  PtyEnd device;
  ChildProcess driver(DriverCommandLine(device, host));
  if (!StartDriver(driver, host, device)) return FailedIdle("thermoline did not start");
  const auto cpu_before = driver.CpuTime();
  const auto start = std::chrono::steady_clock::now();
  host.Discard(kIdleTime);
  const auto wall = std::chrono::steady_clock::now() - start;
  const auto cpu_after = driver.CpuTime();
  const auto peak_kb = driver.PeakResidentKb();
  host.Send(testsupport::EncodeCcm('Q'));
  const std::optional<rusage> usage = driver.Wait(5s);
  if (!cpu_before || !cpu_after || !peak_kb) return FailedIdle("cannot read the driver's /proc entries");

  IdleCost cost;
  cost.cpuPercent = 100.0 * std::chrono::duration<double>(*cpu_after - *cpu_before).count() /
                    std::chrono::duration<double>(wall).count();
  cost.peakMb = static_cast<double>(*peak_kb) / 1024.0;
  if (usage) {
    cost.wholeRunCpuMs = (usage->ru_utime.tv_sec + usage->ru_stime.tv_sec) * 1e3 +
                         (usage->ru_utime.tv_usec + usage->ru_stime.tv_usec) / 1e3;
    cost.wholeRunPeakMb = static_cast<double>(usage->ru_maxrss) / 1024.0;
  }
  return cost;
}

// The figures only mean something beside how busy the machine was.
std::string MachineLine() {
  std::ifstream loadavg("/proc/loadavg");
  double one_minute = 0;
  loadavg >> one_minute;
  char line[128];
  std::snprintf(line, sizeof line, "machine: %u cores, load average %.2f at the start",
                std::thread::hardware_concurrency(), one_minute);
  return line;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void PrintPath(const char* title, const Samples& driver, const Samples& relay) {
  const double ratio = relay.Median() > 0 ? driver.Median() / relay.Median() : 0;
  std::printf("%s\n", title);
  std::printf("  %-24s %10s %10s\n", "", "median", "p99");
  std::printf("  %-24s %8.1f us %7.1f us\n", "thermoline", driver.Median(), driver.Percentile(99));
  std::printf("  %-24s %8.1f us %7.1f us\n", "poll(2) relay", relay.Median(), relay.Percentile(99));
  std::printf("  median %.2fx the relay (target within %.0fx: %s); p99 target under %.0f us: %s\n", ratio,
              kMedianRatioTarget, Verdict(ratio <= kMedianRatioTarget), kP99TargetUs,
              Verdict(driver.Percentile(99) < kP99TargetUs));
}

int Run() {
  std::printf(
      "pnx-bench: thermoline over a pseudo-terminal, %d rounds per path (%d warm-up rounds not counted),\n"
      "taking turns with a minimal poll(2) relay that carries the same bytes\n\n",
      kRounds, kWarmUpRounds);
  std::printf("%s\n\n", MachineLine().c_str());
  std::fflush(stdout);
  Subject driver;
  Subject relay;
  if (const std::string failure = MeasureLatencies(driver, relay); !failure.empty()) {
    std::fprintf(stderr, "pnx-bench: %s\n", failure.c_str());
    return 1;
  }
  PrintPath("host command -> device line -> acknowledgement", driver.commandToAck, relay.commandToAck);
  std::printf("  (of which host command -> device line: thermoline %.1f us, relay %.1f us median)\n\n",
              driver.commandToDeviceLine.Median(), relay.commandToDeviceLine.Median());
  PrintPath("device line -> host report packet", driver.deviceLineToReport, relay.deviceLineToReport);
  std::printf("\n");
  std::fflush(stdout);

  const IdleCost idle = MeasureIdle();
  if (!idle.failure.empty()) {
    std::fprintf(stderr, "pnx-bench: %s\n", idle.failure.c_str());
    return 1;
  }
  std::printf("thermoline idle for %lld s, host and device connected\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kIdleTime).count()));
  std::printf("  CPU %.3f%% of one core (target under %.1f%%: %s)\n", idle.cpuPercent, kIdleCpuTargetPercent,
              Verdict(idle.cpuPercent < kIdleCpuTargetPercent));
  std::printf("  peak resident memory %.1f MB (target under %.0f MB: %s)\n", idle.peakMb, kPeakMemoryTargetMb,
              Verdict(idle.peakMb < kPeakMemoryTargetMb));
  std::printf("  whole run, start-up and exit included: %.1f ms CPU, %.1f MB peak\n", idle.wholeRunCpuMs,
              idle.wholeRunPeakMb);
  return 0;
}

}  // namespace
}  // namespace bench

int main() { return bench::Run(); }
