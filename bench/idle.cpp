/*
 * Starts the drivers together, connects them, lets them settle for a second and then compares
 * their CPU time before and after a common rest. One thread serves all the sessions by pumping
 * them in turn. A program that fails carries its text along to its table row and does not stop the
 * others. Figures are read before a program is told to quit, and the waits for exit come last.
 */
#include "bench/idle.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/driver_rows.h"
#include "bench/session.h"
#include "tests/support/fake_bridge.h"
#include "tests/support/fake_controller.h"
#include "tests/support/fake_home.h"
#include "tests/support/host_packets.h"
#include "tests/support/launcher.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kIdleTime = 10s;
constexpr double kIdleCpuTargetPercent = 0.5;
constexpr double kPeakMemoryTargetMb = 8;
constexpr double kHttpPeakMemoryTargetMb = 64;

// One program under measurement. Members are destroyed from the bottom up, so the process goes
// first and the row outlives the session built from it. The pointers keep both at a fixed address
// when an Idler moves into the vector. A null ownRow marks a line driver.
struct Idler {
  std::string name;
  std::unique_ptr<DriverRow> ownRow;  // for the HTTP drivers
  std::unique_ptr<Session> session;
  std::unique_ptr<ChildProcess> process;
  double memoryTargetMb = kPeakMemoryTargetMb;
  std::optional<std::chrono::nanoseconds> cpuBefore;
  std::string failure;
};

std::unique_ptr<DriverRow> HttpRow(const std::string& program) {
  auto row = std::make_unique<DriverRow>();
  row->name = program;
  row->program = program;
  row->link = Link::Tcp;
  row->format = HostFormat::KeyValue;
  row->quit = testsupport::EncodeCcm('Q');
  return row;
}

// What one program measured at rest; its table row printed.
bool PrintIdleRow(const std::string& name, double wall, std::optional<std::chrono::nanoseconds> cpuBefore,
                  std::optional<std::chrono::nanoseconds> cpuAfter, std::optional<long> peakKb, double memoryTargetMb,
                  std::string failure) {
  // A failure noted earlier wins. Otherwise one missing reading is enough to say that the process
  // was gone when it was asked.
  if (failure.empty() && (!cpuBefore || !cpuAfter || !peakKb)) failure = "ended early";
  if (!failure.empty()) {
    std::fprintf(stderr, "pnx-bench: idle %s: %s\n", name.c_str(), failure.c_str());
    return false;
  }
  // The share is of one core: 0.02 s of CPU over 10 s of wall time gives 0.2 %.
  const double cpu = 100.0 * std::chrono::duration<double>(*cpuAfter - *cpuBefore).count() / wall;
  const double peakMb = static_cast<double>(*peakKb) / 1024.0;
  // Both limits are strict. Missing one only changes the last column; the answer is still true,
  // since the program was measured.
  std::printf("| %-20s | %8.3f %% | %9.1f MB | %-6s |\n", name.c_str(), cpu, peakMb,
              cpu < kIdleCpuTargetPercent && peakMb < memoryTargetMb ? "met" : "MISSED");
  return true;
}

}  // namespace

int PrintIdleTable(const std::vector<IdleElsewhere>& elsewhere) {
  std::vector<Idler> idlers;
  for (const DriverRow& row : LineRows()) {
    Idler idler;
    idler.name = row.name;
    idler.session = std::make_unique<Session>(row);
    idler.process = std::make_unique<ChildProcess>(
        row.commandLine(testsupport::ProgramPath(row.program), idler.session->Host().Port(), idler.session->Device()));
    idlers.push_back(std::move(idler));
  }
  // Both servers run before the HTTP drivers start, because the command lines need their ports.
  testsupport::FakeController controller;
  controller.ServeHome(testsupport::FakeHome::Standard(), 60s);
  testsupport::FakeBridge bridge;
  bridge.SetLight(1, R"({"type":"Dimmable light","name":"lamp","state":{"on":true,"bri":254,"reachable":true}})");
  for (const std::string program : {"gatewaylink", "lampbridge"}) {
    Idler idler;
    idler.name = program;
    idler.ownRow = HttpRow(program);
    idler.memoryTargetMb = kHttpPeakMemoryTargetMb;
    idler.session = std::make_unique<Session>(*idler.ownRow);
    const std::string host = std::to_string(idler.session->Host().Port());
    std::vector<std::string> line =
        program == "gatewaylink"
            ? std::vector<std::string>{testsupport::ProgramPath(program), "IP", "127.0.0.1", host, "idle", "",
                                       "127.0.0.1", std::to_string(controller.Port())}
            : std::vector<std::string>{testsupport::ProgramPath(program), "IP", "127.0.0.1", host, "idle",
                                       bridge.User(), "127.0.0.1", std::to_string(bridge.Port())};
    idler.process = std::make_unique<ChildProcess>(line);
    idlers.push_back(std::move(idler));
  }
  // The processes are all started by now and their links are taken one by one; a driver that is
  // early waits in its listener's queue. HTTP drivers have no device end, so for them accepting
  // the host link is enough.
  for (Idler& idler : idlers) {
    if (idler.ownRow) {
      if (!idler.session->Host().Accept()) idler.failure = "did not connect";
    } else {
      idler.failure = idler.session->Connect();
    }
  }
  // Start-up is over: what follows is rest.
  const auto settle = Clock::now() + 1s;
  while (Clock::now() < settle) {
    // A wait of 0 keeps one quiet session from holding up the rest.
    for (Idler& idler : idlers) idler.session->Pump(0);
    ::poll(nullptr, 0, 10);
  }
  // The first readings are taken in one go right before the clock starts, since a single wall time
  // serves for every row.
  for (Idler& idler : idlers) idler.cpuBefore = idler.process->CpuTime();
  std::vector<std::optional<std::chrono::nanoseconds>> elsewhereBefore;
  for (const IdleElsewhere& other : elsewhere) elsewhereBefore.push_back(CpuTimeOf(other.pid));
  const auto start = Clock::now();
  while (Clock::now() - start < kIdleTime) {
    // Every end is read (and every device model answers), ten times a
    // second: the benchmark's own cost stays out of the drivers' way.
    for (Idler& idler : idlers) {
      idler.session->Pump(0);
      // Nothing looks at these packets, and without clearing they would pile up for the whole
      // rest.
      idler.session->Host().Packets().clear();
    }
    ::poll(nullptr, 0, 100);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

  std::printf("every program idle for %lld s, host and device connected (all at once)\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kIdleTime).count()));
  std::printf("target: CPU under %.1f%% of one core; peak memory under %.0f MB (HTTP drivers %.0f MB)\n",
              kIdleCpuTargetPercent, kPeakMemoryTargetMb, kHttpPeakMemoryTargetMb);
  std::printf("| %-20s | %10s | %12s | %-6s |\n|---|---|---|---|\n", "program", "CPU", "peak memory", "target");
  int failures = 0;
  for (Idler& idler : idlers) {
    if (!PrintIdleRow(idler.name, wall, idler.cpuBefore, idler.process->CpuTime(), idler.process->PeakResidentKb(),
                      idler.memoryTargetMb, idler.failure)) {
      ++failures;
      continue;
    }
    // Goes out only after the readings for this row, which need a live process.
    idler.session->Host().Send(idler.ownRow ? idler.ownRow->quit : idler.session->Row().quit);
  }
  // Index i pairs each entry with its first reading, as both lists were filled in the same order.
  // These programs get no quit packet and no wait, because another process looks after them.
  for (size_t i = 0; i < elsewhere.size(); ++i) {
    const IdleElsewhere& other = elsewhere[i];
    if (!PrintIdleRow(other.name, wall, elsewhereBefore[i], CpuTimeOf(other.pid), PeakResidentKbOf(other.pid),
                      kPeakMemoryTargetMb, other.failure)) {
      ++failures;
    }
  }
  // Waiting starts after the quit packets are out, so the programs shut down side by side and not
  // one after another.
  for (Idler& idler : idlers) idler.process->Wait(5s);
  return failures;
}

}  // namespace bench
