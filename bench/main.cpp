// pnx-bench: what every driver family costs on its paths and at rest.
//
// One run prints one table:
//   - the line drivers (a table of rows, driver_rows.cpp): a host command
//     through the driver to the device bytes (and on to its
//     acknowledgement), and a device report through the driver to its host
//     packet, median and 99th percentile, each beside a minimal poll(2)
//     relay that carries the same bytes, taking turns; where the device
//     finishes a command by itself (a Z-Wave controller's callback), also
//     those device bytes to the acknowledgement;
//   - gatewaylink: a change at the simulated controller to its host report,
//     and a host command to the controller's action and back to its
//     acknowledgement, each beside a bare libcurl request to the same
//     controller; and the load of a controller with 500 and with 5,000
//     devices;
//   - lampbridge: a level command to the bridge's PUT and back to the
//     acknowledgement, beside a bare libcurl PUT to the same fake bridge;
//   - powerusb through a CM15 on the emulated USB bus (usb_bench.h): a
//     host command to its OUT report and an IN report to its host packet,
//     beside bare libusb writes and reads against the same emulation;
//   - a line driver's throughput: 10,000 host commands written at once
//     through the driver to the device and back to their acknowledgements,
//     over TCP and over a pseudo-terminal, beside the relay;
//   - every program idle for ten seconds with host and device connected
//     (all at once, so the run stays short): CPU and peak memory.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_libusb.h"
#include "bench/child_process.h"
#include "bench/driver_rows.h"
#include "bench/http_bench.h"
#include "bench/idle.h"
#include "bench/latency.h"
#include "bench/poll_relay.h"
#include "bench/throughput.h"
#include "bench/usb_bench.h"
#include "tests/support/launcher.h"

namespace bench {
namespace {

constexpr int kRounds = 2000;
constexpr int kWarmUpRounds = 200;
constexpr int kHttpRounds = 300;
// Each change waits for the driver's next long poll (over 250 ms).
constexpr int kChangeRounds = 30;

constexpr double kMedianRatioTarget = 2.0;
// A command beside another device's slow action, against the same command
// with nothing else out.
constexpr double kBesideSlowRatioTarget = 1.5;
constexpr double kP99TargetUs = 1000;
constexpr double kLoadSecondsTarget = 2.0;
constexpr double kPerDeviceRatioTarget = 1.5;
constexpr double kLoadMemoryTargetMb = 64;

// The line rows measured for latency (every row is measured idle).
const char* const kLatencyRows[] = {"meshline (pty)", "thermoline (pty)", "lineio (pty)", "ioline (tcp)"};

// The rows measured for throughput: commands pipelined through the device
// output of the framework line drivers, over each transport.
const char* const kThroughputRows[] = {"boardline (tcp)", "boardline (pty)"};
constexpr int kPipelinedCommands = 10000;
constexpr int kPipelinedTurns = 3;
constexpr double kThroughputRatioTarget = 1.5;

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

void PrintRow(const std::string& program, const std::string& path, const Samples& driver, const Samples& baseline,
              const char* baselineName, double ratioTarget = kMedianRatioTarget) {
  if (driver.Count() == 0) return;
  const double ratio = baseline.Median() > 0 ? driver.Median() / baseline.Median() : 0;
  const bool met = ratio <= ratioTarget && driver.Percentile(99) < kP99TargetUs;
  std::printf("| %-17s | %-34s | %7.1f / %7.1f | %-14s %7.1f / %7.1f | %5.2fx | %-6s |\n", program.c_str(), path.c_str(),
              driver.Median(), driver.Percentile(99), baselineName, baseline.Median(), baseline.Percentile(99), ratio,
              Verdict(met));
}

// A driver and the relay carrying the same row's bytes, measured in turns.
std::string MeasureLineRow(const DriverRow& row) {
  Subject driver(row);
  Subject relay(row);
  if (!driver.session.IsReady() || !relay.session.IsReady()) return row.name + ": no pseudo-terminal or port";
  ChildProcess driverProcess(
      row.commandLine(testsupport::ProgramPath(row.program), driver.session.Host().Port(), driver.session.Device()));
  if (std::string failure = driver.session.Connect(); !failure.empty()) return failure;
  const int hostPort = relay.session.Host().Port();
  const std::string devicePath = relay.session.Device().SlavePath();
  const int devicePort = relay.session.Device().Port();
  ChildProcess relayProcess([&] { return RunPollRelay(row, hostPort, devicePath, devicePort); });
  if (!relayProcess.Started()) return "the relay did not start";
  if (std::string failure = relay.session.Connect(); !failure.empty()) return "relay of " + failure;

  std::string failure = MeasureInTurns({&driver, &relay}, kRounds, kWarmUpRounds);
  if (!failure.empty()) failure = row.name + ": " + failure;
  driver.session.Host().Send(row.quit);
  relay.session.Host().Close();
  driverProcess.Wait(5s);
  relayProcess.Wait(5s);
  if (failure.empty()) {
    PrintRow(row.name, "host command -> device bytes", driver.commandToDevice, relay.commandToDevice, "relay");
    PrintRow(row.name, "host command -> device -> ack", driver.commandToAck, relay.commandToAck, "relay");
    // A controller's callback, say, to the echo it lets the driver send.
    PrintRow(row.name, "device completion -> ack", driver.completionToAck, relay.completionToAck, "relay");
    PrintRow(row.name, "device report -> host packet", driver.reportToHost, relay.reportToHost, "relay");
  }
  std::fflush(stdout);
  return failure;
}

int Run() {
  std::printf("pnx-bench: %d rounds per line path (%d warm-up rounds not counted), %d per HTTP path (%d controller changes)\n",
              kRounds, kWarmUpRounds, kHttpRounds, kChangeRounds);
  std::printf("%s\n\n", MachineLine().c_str());
  std::printf("latency in microseconds, median / p99; target: median within %.0fx of the baseline, p99 under %.0f us\n\n",
              kMedianRatioTarget, kP99TargetUs);
  std::printf("| %-17s | %-34s | %-17s | %-30s | %-6s | %-6s |\n", "program", "path", "driver", "baseline", "ratio",
              "target");
  std::printf("|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  int failures = 0;
  // The relays are forked children: the line rows go first, while this
  // process has no other thread.
  for (const char* name : kLatencyRows) {
    const DriverRow* row = FindRow(name);
    const std::string failure = row ? MeasureLineRow(*row) : std::string(name) + ": no such row";
    if (!failure.empty()) {
      std::fprintf(stderr, "pnx-bench: %s\n", failure.c_str());
      ++failures;
    }
  }
  // Measured here, while this process still has no other thread to fork
  // its relays beside; printed after the latency table.
  std::vector<PipelinedFigures> pipelined;
  for (const char* name : kThroughputRows) {
    const DriverRow* row = FindRow(name);
    pipelined.push_back(row ? MeasurePipelined(*row, kPipelinedCommands, kPipelinedTurns)
                            : PipelinedFigures{0, 0, std::string(name) + ": no such row"});
  }
  // The USB part runs in a child of its own (see usb_bench.h); it keeps
  // its driver connected for the idle table.
  const UsbBenchPart usb(kRounds, kWarmUpRounds);
  if (usb.Latency().failure.empty()) {
    PrintRow("powerusb (usb)", "host command -> OUT report", usb.Latency().commandDriver,
             usb.Latency().commandBaseline, "bare libusb");
    PrintRow("powerusb (usb)", "IN report -> host packet", usb.Latency().reportDriver, usb.Latency().reportBaseline,
             "bare libusb");
  } else {
    std::fprintf(stderr, "pnx-bench: %s\n", usb.Latency().failure.c_str());
    ++failures;
  }

  const auto httpRow = [&failures](const char* program, const char* path, const HttpLatency& latency,
                                   const char* baseline, double ratioTarget = kMedianRatioTarget) {
    if (latency.failure.empty()) {
      PrintRow(program, path, latency.driver, latency.baseline, baseline, ratioTarget);
    } else {
      std::fprintf(stderr, "pnx-bench: %s\n", latency.failure.c_str());
      ++failures;
    }
  };
  httpRow("gatewaylink", "controller change -> host report", MeasureGatewaylinkChange(kChangeRounds), "bare curl");
  httpRow("gatewaylink", "host command -> action -> ack", MeasureGatewaylinkCommand(kHttpRounds), "fresh curl");
  httpRow("gatewaylink", "the same beside a 5 s action", MeasureGatewaylinkCommandBesideSlowAction(kHttpRounds),
          "alone", kBesideSlowRatioTarget);
  httpRow("lampbridge", "level command -> PUT -> ack", MeasureLampbridgeLevel(kHttpRounds), "bare PUT");
  std::printf("\n");

  std::printf("%d commands written at once by the host, to the last device bytes and acknowledgement, in ms "
              "(median of %d turns); target: within %.1fx of the relay\n",
              kPipelinedCommands, kPipelinedTurns, kThroughputRatioTarget);
  std::printf("| %-17s | %-9s | %-9s | %-6s | %-6s |\n|---|---|---|---|---|\n", "program", "driver", "relay", "ratio",
              "target");
  for (size_t i = 0; i < pipelined.size(); ++i) {
    const PipelinedFigures& figures = pipelined[i];
    if (!figures.failure.empty()) {
      std::fprintf(stderr, "pnx-bench: %s\n", figures.failure.c_str());
      ++failures;
      continue;
    }
    const double ratio = figures.relayMs > 0 ? figures.driverMs / figures.relayMs : 0;
    std::printf("| %-17s | %9.1f | %9.1f | %5.2fx | %-6s |\n", kThroughputRows[i], figures.driverMs, figures.relayMs,
                ratio, Verdict(ratio <= kThroughputRatioTarget));
  }
  std::printf("\n");
  std::fflush(stdout);

  std::printf("gatewaylink loading a controller: time to the last announcement, peak resident memory\n");
  std::printf("| devices | seconds | per device | peak memory |\n|---|---|---|---|\n");
  double perDevice[2] = {0, 0};
  LoadFigures loads[2] = {MeasureGatewaylinkLoad(500), MeasureGatewaylinkLoad(5000)};
  for (int i = 0; i < 2; ++i) {
    if (!loads[i].failure.empty()) {
      std::fprintf(stderr, "pnx-bench: %s\n", loads[i].failure.c_str());
      ++failures;
      continue;
    }
    perDevice[i] = loads[i].secondsToLast * 1e6 / loads[i].devices;
    std::printf("| %7d | %7.3f | %7.1f us | %8.1f MB |\n", loads[i].devices, loads[i].secondsToLast, perDevice[i],
                loads[i].peakMb);
  }
  if (perDevice[0] > 0 && perDevice[1] > 0) {
    const double ratio = perDevice[1] / perDevice[0];
    std::printf("5,000 devices in %.2f s (target under %.0f s: %s); per-device ratio %.2f (target under %.1f: %s); "
                "memory %.1f MB (target under %.0f MB: %s)\n",
                loads[1].secondsToLast, kLoadSecondsTarget, Verdict(loads[1].secondsToLast < kLoadSecondsTarget), ratio,
                kPerDeviceRatioTarget, Verdict(ratio < kPerDeviceRatioTarget), loads[1].peakMb, kLoadMemoryTargetMb,
                Verdict(loads[1].peakMb < kLoadMemoryTargetMb));
  }
  std::printf("\n");
  std::fflush(stdout);

  failures += PrintIdleTable(
      {IdleElsewhere{"powerusb (usb)", usb.IdleDriver(), usb.IdleDriver() > 0 ? "" : "did not start"}});
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  // The benchmark starts itself again for its USB part and as the bare
  // libusb program of that part's baseline.
  if (argc > 1 && std::string(argv[1]) == bench::kUsbPartOption) return bench::RunUsbBenchPart(argc, argv);
  if (argc > 1 && std::string(argv[1]) == bench::kBareLibusbOption) return bench::RunBareLibusb(argc, argv);
  if (argc > 1) {
    // The benchmark takes no options: anything else, --help included, gets
    // the usage instead of a two-minute run.
    const bool help = std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h";
    std::fprintf(help ? stdout : stderr,
                 "usage: pnx-bench\n"
                 "Measures every driver family on its paths beside a minimal baseline, gatewaylink's load\n"
                 "of 500 and 5,000 devices and the programs idle, and prints one table (under two minutes).\n"
                 "It takes no options; it exits 1 when a target is missed.\n");
    return help ? 0 : 2;
  }
  return bench::Run();
}
