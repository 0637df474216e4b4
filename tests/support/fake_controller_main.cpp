// pnx-fake-controller: the simulated home-automation controller as a
// program, for demonstrations.
//
//   pnx-fake-controller [--seconds N] [--basic-login USER:PASSWORD]
//
// Serves the standard simulated home (switches 3 and 4, dimmer 5,
// thermostat 6, door lock 7, window covering 8, scene 1) on an ephemeral
// port of 127.0.0.1. The first line it prints is "listening on
// 127.0.0.1:PORT"; after that one line per action request it takes and
// one per change that the request made. It ends after N seconds (default
// 60), or on SIGINT or SIGTERM.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/fake_controller.h"
#include "tests/support/fake_home.h"

namespace {

using namespace std::chrono_literals;

constexpr int kLongestSeconds = 3600;
constexpr auto kTick = 50ms;

volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int) { stop_requested = 1; }

struct Options {
  std::chrono::seconds lifetime{60};
  std::string user;
  std::string password;
  bool login = false;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int at = 1; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (at + 1 >= argc) {
      error = "missing value after " + std::string(arg);
      return false;
    }
    const std::string_view value = argv[++at];
    if (arg == "--seconds") {
      int seconds = 0;
      const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (failure != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > kLongestSeconds) {
        error = "--seconds wants whole seconds from 1 to " + std::to_string(kLongestSeconds);
        return false;
      }
      options.lifetime = std::chrono::seconds(seconds);
    } else if (arg == "--basic-login") {
      const size_t colon = value.find(':');
      if (colon == std::string_view::npos) {
        error = "--basic-login wants USER:PASSWORD";
        return false;
      }
      options.user = std::string(value.substr(0, colon));
      options.password = std::string(value.substr(colon + 1));
      options.login = true;
    } else {
      error = "unknown option " + std::string(arg);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::cerr << "pnx-fake-controller: " << error
              << "\nusage: pnx-fake-controller [--seconds N] [--basic-login USER:PASSWORD]\n";
    return 2;
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);

  testsupport::FakeController controller;
  if (!controller.IsListening()) {
    std::cerr << "pnx-fake-controller: cannot listen on 127.0.0.1\n";
    return 1;
  }
  if (options.login) controller.RequireBasicLogin(options.user, options.password);

  // Requests are reported on the server's threads, before they are answered,
  // so each line comes out ahead of what the driver makes of the answer.
  std::mutex output;
  controller.SetActionReport([&](const std::string& target, const std::string& change) {
    std::lock_guard<std::mutex> lock(output);
    std::cout << "action " << target << std::endl;
    if (!change.empty()) std::cout << "  now " << change << std::endl;
  });
  controller.ServeHome(testsupport::FakeHome::Standard());
  {
    std::lock_guard<std::mutex> lock(output);
    std::cout << "listening on 127.0.0.1:" << controller.Port() << std::endl;
  }

  const auto end = std::chrono::steady_clock::now() + options.lifetime;
  while (!stop_requested && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(kTick);
  controller.Stop();
  return 0;
}
