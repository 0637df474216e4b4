/*
 * Times bursts of commands through a driver and through a poll relay built for the same row, and
 * reduces the turns of each to a median. Both sessions are set up and connected before the first
 * turn. Within a turn the driver runs first and the relay after it, on one thread, so the two
 * bursts do not overlap. A failed step leaves its text in the figures and ends the measurement.
 */
#include "bench/throughput.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/child_process.h"
#include "bench/poll_relay.h"
#include "bench/session.h"
#include "tests/support/deadline.h"
#include "tests/support/launcher.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTurnTimeout = 30s;

double Median(std::vector<double> values) {
  // Without a finished turn the answer is 0, so look at the failure text before taking 0 for a
  // time.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // An even count gives the upper of the two middle values: 1, 2, 3 and 9 ms give values[2], which
  // is 3.
  return values[values.size() / 2];
}

// One turn: every command's host bytes go out while both ends are read, so
// neither the driver's acknowledgements nor its device bytes wait for the
// host to finish writing. Answers the milliseconds, or -1 with `failure`.
double PipelinedTurn(Session& session, int commands, std::string& failure) {
  const DriverRow& row = session.Row();
  std::string fromHost;
  std::string atDevice;
  std::vector<std::string> acks;
  for (int n = 0; n < commands; ++n) {
    // Numbering restarts at 0 each turn. With a modulo of 8, 16 commands end on 7 and the next
    // turn follows on with 0; 10 commands would end on 1 and break the sequence.
    const Command command = row.command(n % row.sequenceModulo);
    fromHost += command.fromHost;
    atDevice += command.atDevice;
    acks.push_back(Canonical(row.format, command.ackAtHost));
  }
  // Bytes left from an earlier turn would count towards this turn's totals.
  session.Device().Received().clear();
  session.Host().Packets().clear();

  const testsupport::Deadline deadline(kTurnTimeout);
  const auto start = Clock::now();
  size_t written = 0;
  size_t acknowledged = 0;
  for (;;) {
    if (written < fromHost.size()) {
      // A full socket buffer gives -1 instead of blocking, so the loop goes on to read; a closed
      // peer gives an error instead of SIGPIPE.
      const ssize_t n = ::send(session.Host().Fd(), fromHost.data() + written, fromHost.size() - written,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) written += static_cast<size_t>(n);
    }
    auto& packets = session.Host().Packets();
    for (const auto& packet : packets) {
      // Acknowledgements count only in command order; other packets are passed over.
      if (acknowledged < acks.size() && packet.canonical == acks[acknowledged]) ++acknowledged;
    }
    packets.clear();
    // Only the size is compared while the clock runs; the contents are checked after it stops.
    const bool all_at_device = session.Device().Received().size() >= atDevice.size();
    if (all_at_device && acknowledged == acks.size()) break;
    if (deadline.Passed()) {
      failure = "pipelined: " + std::to_string(acknowledged) + " of " + std::to_string(commands) +
                " acknowledged, " + std::to_string(session.Device().Received().size()) + " of " +
                std::to_string(atDevice.size()) + " device bytes";
      return -1;
    }
    if (!session.Pump(written < fromHost.size() ? 0 : 50)) {
      failure = "pipelined: an end closed";
      return -1;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (session.Device().Received() != atDevice) {
    failure = "pipelined: the device bytes differ from the commands'";
    return -1;
  }
  return ms;
}

}  // namespace

PipelinedFigures MeasurePipelined(const DriverRow& row, int commands, int turns) {
  PipelinedFigures figures;
  Session driver(row);
  Session relay(row);
  if (!driver.IsReady() || !relay.IsReady()) {
    figures.failure = row.name + ": no pseudo-terminal or port";
    return figures;
  }
  ChildProcess driverProcess(row.commandLine(testsupport::ProgramPath(row.program), driver.Host().Port(), driver.Device()));
  if (std::string failure = driver.Connect(); !failure.empty()) {
    figures.failure = failure;
    return figures;
  }
  const int hostPort = relay.Host().Port();
  const std::string devicePath = relay.Device().SlavePath();
  const int devicePort = relay.Device().Port();
  ChildProcess relayProcess([&] { return RunPollRelay(row, hostPort, devicePath, devicePort); });
  if (!relayProcess.Started()) {
    figures.failure = "the relay did not start";
    return figures;
  }
  if (std::string failure = relay.Connect(); !failure.empty()) {
    figures.failure = "relay of " + failure;
    return figures;
  }

  std::vector<double> driverMs;
  std::vector<double> relayMs;
  for (int turn = 0; turn < turns && figures.failure.empty(); ++turn) {
    std::string failure;
    const double d = PipelinedTurn(driver, commands, failure);
    const double r = failure.empty() ? PipelinedTurn(relay, commands, failure) : -1;
    if (!failure.empty()) {
      figures.failure = row.name + ": " + failure;
      break;
    }
    // Times are added in pairs, so both medians rest on the same turns, even after a failure.
    driverMs.push_back(d);
    relayMs.push_back(r);
  }
  driver.Host().Send(row.quit);
  relay.Host().Close();
  driverProcess.Wait(5s);
  relayProcess.Wait(5s);
  figures.driverMs = Median(driverMs);
  figures.relayMs = Median(relayMs);
  return figures;
}

}  // namespace bench
