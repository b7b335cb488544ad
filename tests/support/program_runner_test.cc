// The runner's own safeguards, on a program that misbehaves on request: a
// time limit ends a hang, and a crash is seen even where the exit code
// would not tell.
#include "support/program_runner.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

RunResult run_probe(const std::string& what, const RunOptions& extra = {}) {
  RunOptions options = extra;
  options.input = what + "\n";
  return run_program(RUNNER_PROBE_EXE, options);
}

TEST(ProgramRunner, ATimeLimitEndsAProgramThatHangs) {
  RunOptions options;
  options.time_limit = std::chrono::seconds(2);
  const RunResult run = run_probe("hang", options);
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.out, "probe: hang\n");
  EXPECT_NE(run.exit_code, 0);
}

TEST(ProgramRunner, AProgramThatEndsInTimeIsNotMarked) {
  RunOptions options;
  options.time_limit = std::chrono::seconds(600);
  options.report_crashes = true;
  const RunResult run = run_probe("exit", options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.crash, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "probe: exit\n");
}

// C++ exceptions the program handles itself are no crash, though Windows
// raises each one as an exception its debugger hears of. (Under Wine a
// debugged program may still end in std::terminate at such a throw, with
// exit code 3: Wine's flaw, which is why only runs that throw nothing use
// report_crashes. The exit code is therefore not checked here.)
TEST(ProgramRunner, HandledExceptionsAreNoCrash) {
  RunOptions options;
  options.report_crashes = true;
  const RunResult run = run_probe("throw", options);
  EXPECT_EQ(run.out, "probe: throw\n");
  EXPECT_EQ(run.crash, "");
}

TEST(ProgramRunner, AFaultInAThreadIsSeen) {
  RunOptions options;
  options.report_crashes = true;
  const RunResult run = run_probe("fault", options);
#ifdef _WIN32
  EXPECT_NE(run.crash.find("exception 0xC0000005 at "), std::string::npos) << run.crash;
#else
  // A signal, or the sanitizer's report and a failing exit.
  EXPECT_TRUE(run.signal != 0 || run.exit_code != 0) << run.exit_code;
#endif
}

}  // namespace
