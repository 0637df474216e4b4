/*
 * Runs real programs through DriverProcess and checks what it reports about them. Each test starts
 * a short shell command or program, then waits, signals or lets the object go out of scope.
 * Output, exit code and cleanup are compared with exact values.
 */
#include "tests/support/launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

namespace testsupport {
namespace {

TEST(DriverProcessTest, CapturesOutputErrorsAndExitCode) {
  DriverProcess process({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(process.WaitForExit(), 3);
  EXPECT_EQ(process.Output(), "out\n");
  EXPECT_EQ(process.Errors(), "err\n");
  EXPECT_FALSE(process.Running());
}

TEST(DriverProcessTest, ReportsHowTheProgramEnded) {
  struct Case {
    std::vector<std::string> argv;
    int exit_code;
  };
  // A death by signal counts as 128 plus the signal number, so SIGTERM (15) gives 143. A program
  // that cannot be started gives 127.
  const Case cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, 0},
      {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      // Standard input is /dev/null: a program that reads it ends at once.
      {{"/bin/sh", "-c", "cat; exit 4"}, 4},
      // No shell and no PATH search: the name is taken as it stands.
      {{"/no/such/program"}, 127},
      {{"sh", "-c", "exit 0"}, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + (c.argv.size() > 2 ? c.argv[2] : ""));
    DriverProcess process(c.argv);
    EXPECT_EQ(process.WaitForExit(), c.exit_code);
  }
}

TEST(DriverProcessTest, WaitsForOutputAndStopsTheProgramOnRequest) {
  // With exec, sleep takes over the shell's process, so the signal sent below reaches sleep itself
  // and leaves no orphan.
  DriverProcess process({"/bin/sh", "-c", "echo ready; exec sleep 30"});
  EXPECT_TRUE(process.WaitForOutput("ready"));
  EXPECT_TRUE(process.Running());
  EXPECT_EQ(process.WaitForExit(50ms), std::nullopt);
  process.Kill(SIGTERM);
  EXPECT_EQ(process.WaitForExit(), 128 + SIGTERM);
}

TEST(DriverProcessTest, DestructionKillsAndReapsTheProgram) {
  pid_t pid = -1;
  {
    DriverProcess process({"/bin/sleep", "30"});
    pid = process.Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(process.Running());
  }
  int status = 0;
  // Only a child that was already reaped gives -1 with ECHILD: a running one would give 0, a
  // zombie its pid.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace testsupport
