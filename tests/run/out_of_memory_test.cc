// Memory that runs out anywhere in a run: an allocation that fails at the
// k-th call, for every k of a whole run over mods of every kind (a ZIP
// archive, one with a nested container, a 7z archive, a loose script), ends
// the run in an item error or a critical error that say "out of memory",
// with the clean-up after it; never in a crash, an abort or a wait. The
// walk alone leaves a registry whose every path has a copy, and the pool
// hands every failure to whoever waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/interrupt.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "intake/mod_collection.h"
#include "run.h"
#include "support/failing_allocation.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

using namespace std::chrono_literals;

// Ends the test process when `work` has not returned within a minute: a run
// that waits for ever fails here, naming the allocation that made it wait.
void within_a_minute(std::uint64_t k, const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (done_changed.wait_for(lock, 60s, [&done] { return done; })) return;
    std::fprintf(stderr, "the run whose allocation %llu failed still waits after a minute\n",
                 static_cast<unsigned long long>(k));
    std::_Exit(3);
  });
  work();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_one();
  watchdog.join();
}

// A program folder with data0.pak and four mods, none of which asks a
// question: a ZIP archive, one holding the script in a nested container, a
// 7z archive and a loose script.
class OutOfMemory : public testing::Test {
 protected:
  void SetUp() override {
    init_folders(base.path());
    write_file(BASE_FILE_DIR / "data0.pak", build_zip({{SCRIPT, "Param(\"A\", 1);\nParam(\"B\", 1);\n"}}));
    write_file(MODS_DIR / "a.zip", build_zip({{SCRIPT, "Param(\"A\", 2);\n"},
                                              {"ui/a1.txt", "one"},
                                              {.name = "ui/a2.txt", .data = std::string(3000, 'a'), .method = 8},
                                              {"ui/sub/", ""}}));
    const std::string inner = build_zip({{SCRIPT, "Param(\"B\", 3);\n"}, {"ui/inner.txt", "inner"}});
    write_file(MODS_DIR / "b.zip", build_zip({{"inner.pak", inner}, {"ui/outer.txt", "outer"}}));
    make_7z(MODS_DIR / "c.7z", {{"ui/c1.txt", "seven"}, {"ui/c2.txt", std::string(5000, 'c')}});
    write_file(MODS_DIR / "player_variables.scr", "Param(\"A\", 2);\n");
  }

  // The whole run with allocation `k` failing; its console text.
  std::string run_failing_at(std::uint64_t k) {
    std::string out;
    const ScopedConsole console(ConsoleIo{[&out](std::string_view text) { out += text; }, [](std::string_view) {},
                                          [] { return std::optional<std::string>(); }});
    within_a_minute(k, [&] {
      const FailingAllocation failing(k);
      try {
        run_main();
      } catch (...) {
        ADD_FAILURE() << "the run ended without its handler, allocation " << k;
      }
    });
    other_files_map.clear();
    return out;
  }

  static inline const std::string SCRIPT = "scripts/player/player_variables.scr";
  TempDir base;
};

// Whether `out` holds one of the ways a run ends: merged, stopped for want
// of mods or changes, the base script unreadable, or a critical error.
bool ends_as_a_run_ends(const std::string& out) {
  for (const char* ending : {"=== Utility finished successfully! ===", "Process finished",
                             "A critical error occurred: out of memory"}) {
    if (out.find(ending) != std::string::npos) return true;
  }
  const std::size_t base = out.find("CRITICAL ERROR: Could not read base file from 'data0.pak': ");
  return base != std::string::npos && out.substr(base, out.find('\n', base) - base).ends_with("out of memory");
}

TEST_F(OutOfMemory, EveryFailedAllocationOfARunEndsInAnItemOrACriticalErrorAndTheCleanUp) {
  std::uint64_t allocations = 0;
  {
    const FailingAllocation counting(0);
    run_failing_at(0);
    allocations = counting.counted();
  }
  ASSERT_GT(allocations, 100u);
  for (std::uint64_t k = 1; k <= allocations; ++k) {
    const std::string out = run_failing_at(k);
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
    EXPECT_EQ(out.find("bad_alloc"), std::string::npos) << out;
    EXPECT_TRUE(ends_as_a_run_ends(out)) << out;
    for (std::size_t at = out.find("ERROR processing"); at != std::string::npos;
         at = out.find("ERROR processing", at + 1)) {
      const std::string line = out.substr(at, out.find('\n', at) - at);
      EXPECT_NE(line.find("out of memory"), std::string::npos) << line;
    }
    EXPECT_FALSE(std::filesystem::exists(TEMP_DIR)) << "the working folder is left";
  }
}

// The walk alone: every path in the registry has at least one copy, and
// each copy it names is in the working folder.
TEST_F(OutOfMemory, TheWalksRegistryHoldsACopyForEveryPathWhateverAllocationFails) {
  std::uint64_t allocations = 0;
  const auto collect = [](std::uint64_t k, std::uint64_t* counted) {
    WorkerPool pool(3);
    const FailingAllocation failing(k);
    try {
      extract_mods(pool);
    } catch (const std::bad_alloc&) {
      // a critical error: the run's handler reports it
    }
    if (counted) *counted = failing.counted();
  };
  const ScopedConsole quiet(ConsoleIo{[](std::string_view) {}, [](std::string_view) {},
                                      [] { return std::optional<std::string>(); }});
  collect(0, &allocations);
  other_files_map.clear();
  for (std::uint64_t k = 1; k <= allocations; ++k) {
    within_a_minute(k, [&] { collect(k, nullptr); });
    for (const auto& [path, copies] : other_files_map) {
      ASSERT_FALSE(copies.empty()) << path << ", allocation " << k;
      for (const FileSource& copy : copies) EXPECT_TRUE(std::filesystem::exists(TEMP_DIR / copy.copy_name)) << path;
    }
    other_files_map.clear();
  }
}

// Tasks that allocate, posted and taken as the steps do, with one allocation
// failing: post() or take() throws it, or a task's result is its failure,
// and the pool goes on serving.
TEST(OutOfMemoryInThePool, EveryFailedAllocationComesBackToWhoeverWaits) {
  const auto round = [](WorkerPool& pool) {
    TaskGroup group(pool);
    std::atomic<int> grouped{0};
    OrderedTasks<std::string> tasks(pool, 8);
    for (int i = 0; i < 24; ++i) {
      if (tasks.full()) tasks.take();
      tasks.post([i] { return std::string(100 + i, 'x'); }, i, task_cost(100));
      group.post([&grouped] { grouped += static_cast<int>(std::vector<int>(10, 1).size()); }, Priority(i, Lane::ahead));
    }
    while (!tasks.empty()) tasks.take();
  };
  WorkerPool pool(3);
  std::uint64_t allocations = 0;
  {
    const FailingAllocation counting(0);
    round(pool);
    allocations = counting.counted();
  }
  for (std::uint64_t k = 1; k <= allocations + 10; ++k) {
    within_a_minute(k, [&] {
      try {
        const FailingAllocation failing(k);
        round(pool);
      } catch (const std::bad_alloc&) {
      }
    });
    round(pool);  // the pool still serves
  }
}

}  // namespace
