// The final wait reads one line and the program ends, while more input is
// still waiting behind that line. Whatever reads standard input must not
// outlive the state it uses, nor hold anything the exit needs: a fault there
// shows only now and then (a crash, a hang, or lost output), so the real
// program is run many times over, several at once.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "support/console_texts.h"
#include "support/program_runner.h"

namespace {

using namespace texts;

constexpr int WORKERS = 4;
constexpr int RUNS_PER_WORKER = 100;

// The answer to the final prompt, then many more lines, within what a pipe
// holds (so the runner's write never waits on the program).
std::string answer_and_more_lines() {
  std::string input = "\n";
  for (int i = 0; i < 12000; ++i) input += "more\n";
  return input;
}

// A program folder without data0.pak: the run stops at the base container
// and asks nothing but the final Enter.
std::string expected_transcript(const ProgramFolder& program) {
  return FOLDER_CHECK + missing_base(path_text(program.game_dir() / "data0.pak")) + FINAL_WAIT;
}

struct Tally {
  std::mutex lock;
  int runs = 0;
  int faults = 0;
  int restarts = 0;
  std::string first_fault;
};

// Wine, very rarely and under load, fails to start a process at all (it
// cannot map its shared memory): the start fails, or the process ends at
// once without a word. Such a run says nothing about how the program ends,
// so it is run again, a few times at most; a program that cannot start at
// all fails every other end-to-end test.
constexpr int MAX_RESTARTS = 10;

bool never_started(const RunResult& run) {
  return run.out.empty() && run.exit_code != 0 && run.crash.empty() && !run.timed_out;
}

// Takes one of the few restarts; false when none is left.
bool take_restart(Tally& tally) {
  const std::lock_guard hold(tally.lock);
  if (tally.restarts == MAX_RESTARTS) return false;
  ++tally.restarts;
  return true;
}

std::string describe(const RunResult& run) {
  return "exit code " + std::to_string(run.exit_code) + ", signal " + std::to_string(run.signal) +
         (run.timed_out ? ", ended by the time limit" : "") + (run.crash.empty() ? "" : ", " + run.crash) +
         "\nstandard output:\n" + run.out + "\nstandard error:\n" + run.err;
}

// One run; nothing when the program never started and may be run again.
std::optional<RunResult> run_once(const ProgramFolder& program, const RunOptions& options, Tally& tally) {
  RunResult run;
  try {
    run = run_program(program.exe(), options);
  } catch (const std::runtime_error& e) {
    run.err = std::string("the runner could not start the program: ") + e.what();
  }
  if (never_started(run) && take_restart(tally)) return std::nullopt;
  return run;
}

void run_repeatedly(const ProgramFolder& program, const std::string& input, Tally& tally) {
  const std::string expected = expected_transcript(program);
  RunOptions options;
  options.input = input;
  // Generous: a run takes well under a second even under Wine on a busy
  // machine. A hung run is ended and counted.
  options.time_limit = std::chrono::seconds(60);
  options.report_crashes = true;
  for (int i = 0; i < RUNS_PER_WORKER;) {
    const std::optional<RunResult> run = run_once(program, options, tally);
    if (!run) continue;
    ++i;
    const bool clean = run->out == expected && run->err.empty() && run->exit_code == 0 && run->signal == 0 &&
                       !run->timed_out && run->crash.empty();
    const std::lock_guard hold(tally.lock);
    ++tally.runs;
    if (!clean && tally.faults++ == 0) tally.first_fault = describe(*run);
  }
}

TEST(FinalWait, EndsCleanlyEveryTimeWhileMoreInputFollows) {
  const std::string input = answer_and_more_lines();
  Tally tally;
  // Every folder, with its copy of the executable, is made before any run
  // starts: a copy still open for writing in one thread while another
  // starts a program would leak into that child and keep the copy busy.
  std::vector<ProgramFolder> programs(WORKERS);
  std::vector<std::thread> workers;
  for (const ProgramFolder& program : programs) {
    workers.emplace_back(run_repeatedly, std::cref(program), std::cref(input), std::ref(tally));
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(tally.runs, WORKERS * RUNS_PER_WORKER);
  EXPECT_EQ(tally.faults, 0) << "the first faulty run: " << tally.first_fault;
  if (tally.restarts > 0) std::cout << tally.restarts << " runs that never started were run again\n";
}

}  // namespace
