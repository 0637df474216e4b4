// pnx-soak: every line-device program of the table, the HTTP drivers
// (http_soak.h) and the USB programs (usb_soak.h), built with ASan and
// UBSan, under a hostile host and a hostile device for a set time (default
// 60 s each), several at once. Run it with `make soak`; the gate runs it for
// 5 s each.
//
//   pnx-soak [--seconds N] [--jobs N] [--seed N] [row name ...]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "soak/http_soak.h"
#include "soak/line_soak.h"
#include "soak/usb_soak.h"

namespace {

// The programs whose soak is a harness of its own, by name.
struct Harness {
  const char* name;
  soak::SoakResult (*run)(std::chrono::seconds, unsigned);
};
constexpr Harness kHarnesses[] = {
    {"gatewaylink", soak::SoakGatewaylink},
    {"lampbridge", soak::SoakLampbridge},
};

const Harness* FindHarness(const std::string& name) {
  for (const Harness& harness : kHarnesses) {
    if (harness.name == name) return &harness;
  }
  return nullptr;
}

struct Options {
  int seconds = 60;
  int jobs = 0;
  unsigned seed = 0;
  std::vector<std::string> names;
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--seconds" || arg == "--jobs" || arg == "--seed") && i + 1 < argc) {
      const long value = std::strtol(argv[++i], nullptr, 10);
      if (value < 0) return false;
      if (arg == "--seconds") options.seconds = static_cast<int>(value);
      if (arg == "--jobs") options.jobs = static_cast<int>(value);
      if (arg == "--seed") options.seed = static_cast<unsigned>(value);
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      options.names.push_back(arg);
    }
  }
  return options.seconds > 0;
}

// One row's verdict, printed in one write; the exit code of its child.
int PrintVerdict(const soak::SoakResult& result, unsigned seed) {
  char line[512];
  std::snprintf(line, sizeof line,
                "%-20s %-6s %6ld commands %6ld reports %6ld junk %2ld device losses, memory %+6.0f kB after the "
                "warm-up (seed %u)\n",
                result.name.c_str(), result.failure.empty() ? "passed" : "FAILED", result.commands, result.reports,
                result.junk, result.deviceLosses, result.rssGrowthKb, seed);
  std::string text = line;
  if (!result.detail.empty()) text += "    " + result.detail + "\n";
  if (result.notTaken > 0) {
    text += "    " + std::to_string(result.notTaken) + " commands crossed by the device's own bytes, answered \"not taken\"\n";
  }
  if (result.letGo > 0) {
    text += "    " + std::to_string(result.letGo) + " commands let go unanswered by a report of their node\n";
  }
  if (!result.failure.empty()) text += "    " + result.failure + "\n";
  ::write(STDOUT_FILENO, text.data(), text.size());
  return result.failure.empty() ? 0 : 1;
}

// Runs in a forked child: one row.
int SoakOne(const bench::DriverRow& row, const Options& options, unsigned seed) {
  return PrintVerdict(soak::SoakLineRow(row, std::chrono::seconds(options.seconds), seed), seed);
}

// One row to soak: its name and how its forked child runs it with a seed.
struct Job {
  std::string name;
  std::function<int(unsigned seed)> run;
};

}  // namespace

int main(int argc, char** argv) {
  // A USB row, in the process started again under umockdev's preload.
  if (argc == 5 && std::strcmp(argv[1], soak::kUsbRowOption) == 0) {
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10));
    return PrintVerdict(soak::SoakUsbRow(argv[2], std::chrono::seconds(std::atoi(argv[3])), seed), seed);
  }
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: pnx-soak [--seconds N] [--jobs N] [--seed N] [row name ...]\n");
    return 2;
  }
  std::vector<Job> rows;
  const auto lineJob = [&](const bench::DriverRow& row) {
    rows.push_back({row.name, [&options, &row](unsigned seed) { return SoakOne(row, options, seed); }});
  };
  const auto harnessJob = [&](const Harness& harness) {
    rows.push_back({harness.name, [&options, &harness](unsigned seed) {
                      return PrintVerdict(harness.run(std::chrono::seconds(options.seconds), seed), seed);
                    }});
  };
  const auto usbJob = [&](const std::string& name) {
    rows.push_back({name, [&options, name](unsigned seed) {
                      soak::RunUsbRowUnderPreload(name, options.seconds, seed);
                      return 127;
                    }});
  };
  if (options.names.empty()) {
    for (const auto& row : bench::LineRows()) {
      if (row.soaked) lineJob(row);
    }
    for (const Harness& harness : kHarnesses) harnessJob(harness);
    for (const auto& row : soak::UsbRows()) {
      if (row.soaked) usbJob(row.name);
    }
  }
  for (const auto& name : options.names) {
    if (const Harness* harness = FindHarness(name)) {
      harnessJob(*harness);
      continue;
    }
    if (soak::IsUsbRow(name)) {
      usbJob(name);
      continue;
    }
    const bench::DriverRow* row = bench::FindRow(name);
    if (!row) {
      std::fprintf(stderr, "pnx-soak: no row named \"%s\"\n", name.c_str());
      return 2;
    }
    lineJob(*row);
  }
  const int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  const unsigned seed = options.seed ? options.seed : static_cast<unsigned>(::time(nullptr));
  std::printf("pnx-soak: %zu programs, %d s each, %d at once\n", rows.size(), options.seconds, jobs);
  std::fflush(stdout);

  std::map<pid_t, std::string> running;
  int failed = 0;
  const auto reap = [&] {
    int status = 0;
    const pid_t done = ::wait(&status);
    if (done <= 0) return;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (!WIFEXITED(status)) std::printf("%-20s FAILED: the soak itself ended by a signal\n", running[done].c_str());
      ++failed;
    }
    running.erase(done);
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    while (static_cast<int>(running.size()) >= jobs) reap();
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(rows[i].run(seed + static_cast<unsigned>(i)));
    if (child < 0) {
      ++failed;
      continue;
    }
    running[child] = rows[i].name;
  }
  while (!running.empty()) reap();
  std::printf("pnx-soak: %s\n", failed == 0 ? "every program passed" : (std::to_string(failed) + " failed").c_str());
  return failed == 0 ? 0 : 1;
}
