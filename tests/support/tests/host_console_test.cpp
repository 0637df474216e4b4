// Runs pnx-host-console against small stand-in drivers written in bash
// (its /dev/tcp redirection makes a TCP client without further tools).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/launcher.h"

namespace testsupport {
namespace {

// Greets, logs "abc", prints the first 16 bytes the host sends as hex, and
// exits with 3.
const char kGreetLogAndEcho[] =
    "exec 3<>/dev/tcp/127.0.0.1/$1; printf 'Vera:abc\\r' >&3; printf 'L\\006\\002abc' >&3; "
    "head -c 16 <&3 | od -An -tx1; exit 3";

// Builds the command line: the console's own options, then `--`, then the program to run. After
// `bash -c` and the script, the next word becomes `$0` and the one after it `$1`, so `fake-driver`
// only fills the place of the name and `{port}` arrives where the scripts expect the port number.
std::vector<std::string> Console(const std::vector<std::string>& options, const std::string& driver_script) {
  std::vector<std::string> argv = {ProgramPath("pnx-host-console")};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const std::string arg : {"--", "/bin/bash", "-c"}) argv.push_back(arg);
  argv.push_back(driver_script);
  argv.push_back("fake-driver");
  argv.push_back("{port}");
  return argv;
}

TEST(HostConsoleTest, RunsTheScriptAndNarratesTheExchange) {
  // `waitlog abc` holds `ccm Q` back until the driver has logged, which fixes the order of the
  // exchange.
  DriverProcess console(Console({"--timeout", "20", "--send-after-greeting", "waitlog abc; ccm Q"}, kGreetLogAndEcho));
  ASSERT_EQ(console.WaitForExit(30s), 0) << console.Output() << console.Errors();
  const std::string& output = console.Output();
  // The hex line is printed by the driver, not by the console: it shows the 16 bytes of the `Q`
  // command as they arrived. The driver's exit code 3 is only reported; the console itself ends
  // with 0.
  for (const char* line : {"<- greeting: Vera:abc\n", "<- log(2): abc\n", "-> CCM Q\n",
                           "58 10 61 40 4c 58 40 30 51 80 80 00 00 00 20 0d\n", "program exited with code 3\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
}

TEST(HostConsoleTest, EndsWithTheRightStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string driver_script;
    int exit_code;
    const char* says;
  };
  // The expected codes are 0 when the program ends by itself before connecting, 1 when a wait
  // fails and 2 when the script cannot be parsed. `exec` puts `sleep` in the place of bash, so
  // there is one process to kill.
  const Case cases[] = {
      {"program ends before connecting", {}, "echo banner; exit 0", 0, "[program stdout] banner"},
      {"program never connects", {"--timeout", "1"}, "exec sleep 30", 1, "killed"},
      {"link closes before the awaited log line",
       {"--send-after-greeting", "waitlog ready"},
       "exec 3<>/dev/tcp/127.0.0.1/$1; printf 'Vera:abc\\r' >&3; exit 0",
       1,
       "before the link closed"},
      {"bad script", {"--send-after-greeting", "jump 3"}, "exit 0", 2, "step 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverProcess console(Console(c.options, c.driver_script));
    EXPECT_EQ(console.WaitForExit(30s), c.exit_code);
    // Both streams are joined, so a case need not say which of them carries its text.
    const std::string said = console.Output() + console.Errors();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace testsupport
