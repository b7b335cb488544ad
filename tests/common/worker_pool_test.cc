// The worker pool and ordered batches of tasks: threads started as work
// comes and kept at what the system gives, the order tasks are served in,
// results in submission order whoever finishes first, bounded work in
// flight, failures and Ctrl+C.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/interrupt.h"
#include "common/platform.h"
#include "common/worker_pool.h"
#include "support/ctrl_c.h"
#include "support/refused_threads.h"

namespace {

TEST(WorkerPool, HasAtLeastOneWorker) {
  EXPECT_EQ(WorkerPool(0).size(), 1u);
  EXPECT_EQ(WorkerPool(5).size(), 5u);
}

TEST(WorkerPool, StartsAThreadOnlyForWorkThatFindsNoneFree) {
  const WorkerPool unused(8);
  EXPECT_EQ(unused.started(), 0u);
  WorkerPool pool(8);
  OrderedTasks<int> tasks(pool, 1);
  tasks.post([] { return 1; });
  EXPECT_EQ(tasks.take(), 1);
  EXPECT_EQ(pool.started(), 1u);
}

// A small batch of one is run by the thread that takes its result, which
// would only wait for a thread to run it.
TEST(WorkerPool, ASmallBatchOfOneRunsOnTheThreadThatTakesIt) {
  WorkerPool pool(8);
  OrderedTasks<std::thread::id> tasks(pool, 1);
  tasks.post([] { return std::this_thread::get_id(); }, 0, task_cost(100));
  EXPECT_EQ(tasks.take(), std::this_thread::get_id());
  EXPECT_EQ(pool.started(), 0u);
}

// Tasks that hold their worker until all are submitted, so that each one
// submitted finds every started thread busy; on the submitting thread
// itself a task cannot wait, since nothing would open the gate.
struct GatedTasks {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  const std::thread::id caller = std::this_thread::get_id();

  std::function<std::thread::id()> task() const {
    return [open = open, caller = caller] {
      if (std::this_thread::get_id() != caller) open.wait();
      return std::this_thread::get_id();
    };
  }
};

TEST(WorkerPool, StartsNoMoreThreadsThanItsSize) {
  WorkerPool pool(3);
  GatedTasks gated;
  OrderedTasks<std::thread::id> tasks(pool, 8);
  for (int i = 0; i < 8; ++i) tasks.post(gated.task());
  EXPECT_EQ(pool.started(), 3u);
  gated.gate.set_value();
  for (int i = 0; i < 8; ++i) tasks.take();
}

// The system refuses a thread after k of them: the pool runs every task on
// the k it got, or on the submitting thread when it got none, and the
// results still come in submission order.
class RefusedThreads : public testing::TestWithParam<std::size_t> {};

TEST_P(RefusedThreads, EveryTaskRunsOnTheThreadsThePoolGot) {
  const std::size_t allowed = GetParam();
  WorkerPool pool(4, refusing_after(allowed));
  GatedTasks gated;
  OrderedTasks<std::pair<int, std::thread::id>> tasks(pool, 16);
  for (int i = 0; i < 16; ++i) tasks.post([i, task = gated.task()] { return std::pair(i, task()); });
  EXPECT_EQ(pool.started(), allowed);
  gated.gate.set_value();
  std::set<std::thread::id> threads;
  for (int i = 0; i < 16; ++i) {
    const auto [number, thread] = tasks.take();
    EXPECT_EQ(number, i);
    threads.insert(thread);
  }
  if (allowed == 0) {
    EXPECT_EQ(threads, std::set{gated.caller});
  } else {
    EXPECT_EQ(threads.count(gated.caller), 0u);
    EXPECT_LE(threads.size(), allowed);
  }
}

// The pattern of the mods' walk: a task posts more work, and the caller
// waits for that; someone must run it, whatever threads there are.
TEST_P(RefusedThreads, ATaskPostedByATaskRunsWhileTheCallerWaitsForIt) {
  WorkerPool pool(4, refusing_after(GetParam()));
  std::promise<int> inner;
  std::future<int> result = inner.get_future();
  pool.post([&pool, &inner] { pool.post([&inner] { inner.set_value(7); }); });
  EXPECT_EQ(result.get(), 7);
}

INSTANTIATE_TEST_SUITE_P(AfterThreads, RefusedThreads, testing::Values(0u, 1u, 2u));

// With no thread the caller runs the tasks as one worker would: a task's
// own posts wait until it has finished, then run in the order posted.
TEST(WorkerPool, WithNoThreadTheCallerRunsTasksInTheOrderPosted) {
  WorkerPool pool(4, refusing_after(0));
  std::vector<std::string> ran;
  pool.post([&] {
    ran.push_back("first");
    pool.post([&] { ran.push_back("posted by the first"); });
    pool.post([&] { ran.push_back("posted next"); });
    ran.push_back("first, after its posts");
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "first, after its posts", "posted by the first", "posted next"}));
  EXPECT_EQ(pool.started(), 0u);
}

TEST(WorkerPool, RunsTasksOnThreadsOtherThanTheCaller) {
  WorkerPool pool(3);
  OrderedTasks<std::thread::id> tasks(pool, 8);
  for (int i = 0; i < 8; ++i) tasks.post([] { return std::this_thread::get_id(); });
  for (int i = 0; i < 8; ++i) EXPECT_NE(tasks.take(), std::this_thread::get_id());
}

// Threads started for tasks that hold their workers: a big task starts one
// while none is free; small ones only once they add up to more than a
// thread's worth beyond the poster's share, and never more than the pool's
// size.
struct StartCase {
  const char* name;
  std::uint64_t cost;
  int tasks;
  std::size_t started;
};
void PrintTo(const StartCase& given, std::ostream* out) { *out << given.name; }

class ThreadsForHeldTasks : public testing::TestWithParam<StartCase> {};

TEST_P(ThreadsForHeldTasks, StartAsManyAsNoFreeThreadCanTake) {
  const StartCase& given = GetParam();
  WorkerPool pool(4);
  GatedTasks gated;
  std::vector<std::future<std::thread::id>> results;
  for (int i = 0; i < given.tasks; ++i) {
    auto promise = std::make_shared<std::promise<std::thread::id>>();
    results.push_back(promise->get_future());
    pool.post([promise, held = gated.task()] { promise->set_value(held()); }, {}, given.cost);
  }
  EXPECT_EQ(pool.started(), given.started);
  gated.gate.set_value();
  for (auto& result : results) {
    while (!pool.help_for(SIZE_MAX, INTERRUPT_CHECK_INTERVAL,
                          [&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; })) {
    }
  }
}

constexpr std::uint64_t QUARTER = THREAD_WORTH / 4;

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadsForHeldTasks,
    testing::Values(StartCase{"one_big", THREAD_WORTH, 1, 1},
                    StartCase{"three_big", THREAD_WORTH, 3, 3},
                    StartCase{"six_big", THREAD_WORTH, 6, 4},
                    StartCase{"one_small", QUARTER, 1, 0},
                    StartCase{"a_threads_worth_of_small_ones", QUARTER, 4, 0},
                    StartCase{"one_small_beyond_a_threads_worth", QUARTER, 5, 1}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// While the only worker is held, a waiting taker runs the small queued
// task it waits for itself.
TEST(OrderedTasks, AWaitingTakerRunsQueuedWorkItself) {
  WorkerPool pool(1);
  std::promise<void> gate;
  std::promise<void> holding;
  pool.post([&gate, &holding, open = gate.get_future().share()] {
    holding.set_value();
    open.wait();
  });
  holding.get_future().wait();
  OrderedTasks<std::thread::id> tasks(pool, 2);
  tasks.post([] { return std::this_thread::get_id(); }, 0, task_cost(100));
  tasks.post([] { return std::this_thread::get_id(); }, 0, task_cost(100));
  EXPECT_EQ(tasks.take(), std::this_thread::get_id());
  EXPECT_EQ(tasks.take(), std::this_thread::get_id());
  EXPECT_EQ(pool.started(), 1u);
  gate.set_value();
}

// A thread that waits in help_for() takes no worker's place: a task it may
// not run (of a later priority, and big) posted meanwhile still gets a
// thread, and runs.
TEST(WorkerPool, ATaskNoWaitingThreadMayRunStillRuns) {
  WorkerPool pool(2);
  std::atomic<bool> done{false};
  std::thread waiting([&] {
    while (!pool.help_for(0, INTERRUPT_CHECK_INTERVAL, [&done] { return done.load(); })) {
    }
  });
  std::promise<int> later;
  pool.post([&later] { later.set_value(5); }, 5);
  EXPECT_EQ(later.get_future().get(), 5);
  done = true;
  waiting.join();
}

// While the one worker is held, tasks of several priorities queue up; it
// then runs the lowest priority first, and tasks of one priority in the
// order they were posted.
TEST(WorkerPool, ServesTheLowestPriorityFirstAndEqualOnesInPostingOrder) {
  WorkerPool pool(1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  pool.post([open] { open.wait(); });
  std::vector<int> order;  // written by the one worker only
  std::promise<void> all_ran;
  const std::vector<std::pair<std::size_t, int>> posted = {{3, 30}, {1, 10}, {2, 20}, {1, 11}, {0, 0}, {1, 12}};
  for (const auto& [priority, label] : posted) pool.post([&order, label] { order.push_back(label); }, priority);
  pool.post([&all_ran] { all_ran.set_value(); }, 4);
  gate.set_value();
  all_ran.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 10, 11, 12, 20, 30}));
}

// The lanes come before the orders within them: the critical path's work
// first, whatever its order, then compression ahead's, then removals.
TEST(WorkerPool, ServesTheCriticalLaneFirstThenAheadThenRemovals) {
  WorkerPool pool(1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  pool.post([open] { open.wait(); });
  std::vector<std::string> order;  // written by the one worker only
  std::promise<void> all_ran;
  pool.post([&order] { order.push_back("removal 0"); }, Priority(0, Lane::removal));
  pool.post([&order] { order.push_back("ahead 0"); }, Priority(0, Lane::ahead));
  pool.post([&order] { order.push_back("critical 900"); }, Priority(900, Lane::critical));
  pool.post([&order] { order.push_back("ahead 1"); }, Priority(1, Lane::ahead));
  pool.post([&all_ran] { all_ran.set_value(); }, LAST_PRIORITY);
  gate.set_value();
  all_ran.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"critical 900", "ahead 0", "ahead 1", "removal 0"}));
}

// A thread that waits for the critical path's work runs none of another
// lane's small work, which stays for the workers.
TEST(WorkerPool, AWaitOnTheCriticalLaneRunsNoOtherLanesWork) {
  WorkerPool pool(1);
  std::promise<void> gate;
  std::promise<void> holding;
  pool.post([&holding, open = gate.get_future().share()] {
    holding.set_value();
    open.wait();
  });
  holding.get_future().wait();
  std::atomic<bool> ahead_ran{false};
  pool.post([&ahead_ran] { ahead_ran = true; }, Priority(0, Lane::ahead), task_cost(100));
  EXPECT_FALSE(pool.help_for(SIZE_MAX, std::chrono::milliseconds(0), [] { return false; }));
  EXPECT_FALSE(ahead_ran.load());
  EXPECT_FALSE(pool.help_for(LAST_PRIORITY, std::chrono::milliseconds(0), [] { return false; }));
  EXPECT_TRUE(ahead_ran.load());
  gate.set_value();
}

// Ending a group drops its queued tasks, waits for its running one, and
// drops what is posted in it afterwards; the other tasks of the pool run.
TEST(TaskGroup, EndingDropsItsQueuedTasksAndWaitsForItsRunningOne) {
  WorkerPool pool(1);
  TaskGroup group(pool);
  std::promise<void> running;
  std::atomic<bool> finished{false};
  group.post([&running, &finished] {
    running.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  }, {});
  running.get_future().wait();
  std::atomic<int> ran{0};
  group.post([&ran] { ++ran; }, {});
  std::promise<void> other;
  pool.post([&other] { other.set_value(); });
  group.end();
  EXPECT_TRUE(finished.load());
  group.post([&ran] { ++ran; }, {});
  other.get_future().wait();
  EXPECT_EQ(ran.load(), 0);
}

TEST(OrderedTasks, ResultsComeInSubmissionOrderWhenLaterTasksFinishFirst) {
  WorkerPool pool(4);
  OrderedTasks<int> tasks(pool, 4);
  // Each task waits until the one submitted after it has finished, so they
  // finish in the reverse order.
  std::promise<void> done[4];
  std::shared_future<void> after[4];
  for (int i = 0; i < 4; ++i) after[i] = done[i].get_future().share();
  for (int i = 0; i < 4; ++i) {
    tasks.post([&, i] {
      if (i < 3) after[i + 1].wait();
      done[i].set_value();
      return i;
    });
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tasks.take(), i);
  EXPECT_TRUE(tasks.empty());
}

// Priorities decide which task runs first, never the order of the results.
TEST(OrderedTasks, TasksRunByPriorityAndTheirResultsStillComeInSubmissionOrder) {
  WorkerPool pool(1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  pool.post([open] { open.wait(); });
  OrderedTasks<int> tasks(pool, 3);
  std::vector<int> ran;  // written by the one worker only
  for (int i = 0; i < 3; ++i) {
    tasks.post(
        [&ran, i] {
          ran.push_back(i);
          return i;
        },
        static_cast<std::size_t>(3 - i));
  }
  gate.set_value();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tasks.take(), i);
  EXPECT_EQ(ran, (std::vector<int>{2, 1, 0}));
}

TEST(OrderedTasks, HoldsNoMoreThanItsLimit) {
  WorkerPool pool(2);
  OrderedTasks<int> tasks(pool, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(tasks.full());
    tasks.post([i] { return i; });
  }
  EXPECT_TRUE(tasks.full());
  EXPECT_THROW(tasks.post([] { return 9; }), std::logic_error);
  EXPECT_EQ(tasks.take(), 0);
  EXPECT_FALSE(tasks.full());
  tasks.post([] { return 3; });
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(tasks.take(), i);
}

// A result queued ready waits for the tasks before it, even when it is the
// only one there, and takes a place of the limit like a task.
TEST(OrderedTasks, AReadyResultComesInItsTurnAndCountsTowardTheLimit) {
  WorkerPool pool(1);
  OrderedTasks<int> tasks(pool, 3);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  tasks.post([open] {
    open.wait();
    return 1;
  });
  tasks.post_ready(2);
  tasks.post([] { return 3; });
  EXPECT_TRUE(tasks.full());
  EXPECT_THROW(tasks.post_ready(4), std::logic_error);
  EXPECT_FALSE(tasks.front_ready());
  gate.set_value();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(tasks.take(), i);
  tasks.post_ready(5);
  EXPECT_TRUE(tasks.front_ready());
  EXPECT_EQ(tasks.take(), 5);
}

TEST(OrderedTasks, AFailedTaskThrowsInItsPlaceAndTheOthersStillCount) {
  WorkerPool pool(3);
  OrderedTasks<int> tasks(pool, 3);
  tasks.post([] { return 1; });
  tasks.post([]() -> int { throw std::runtime_error("block 2 unreadable"); });
  tasks.post([] { return 3; });
  EXPECT_EQ(tasks.take(), 1);
  try {
    tasks.take();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "block 2 unreadable");
  }
  EXPECT_EQ(tasks.take(), 3);
}

TEST(OrderedTasks, FrontReadyTellsWhetherTakeWouldWait) {
  WorkerPool pool(1);
  OrderedTasks<int> tasks(pool, 2);
  EXPECT_FALSE(tasks.front_ready());
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  tasks.post([open] {
    open.wait();
    return 1;
  });
  EXPECT_FALSE(tasks.front_ready());
  gate.set_value();
  EXPECT_EQ(tasks.take(), 1);
}

TEST(OrderedTasks, AfterCancelTheBatchTakesNewWork) {
  WorkerPool pool(2);
  OrderedTasks<int> tasks(pool, 4);
  for (int i = 0; i < 4; ++i) tasks.post([i] { return i; });
  tasks.cancel();
  EXPECT_TRUE(tasks.empty());
  tasks.post([] { return 42; });
  EXPECT_EQ(tasks.take(), 42);
}

// Ctrl+C while the submitting thread waits for a result that is not coming:
// the wait ends with Interrupted, and a task still queued is not run.
bool ctrl_c_ends_the_wait_and_skips_queued_tasks() {
  platform::init_console();
  WorkerPool pool(1);
  std::atomic<bool> queued_task_ran{false};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  bool interrupted = false;
  {
    OrderedTasks<int> tasks(pool, 2);
    tasks.post([open] {
      open.wait();
      return 1;
    });
    tasks.post([&queued_task_ran] {
      queued_task_ran = true;
      return 2;
    });
    std::thread presser([] { press_ctrl_c(); });
    try {
      tasks.take();
    } catch (const Interrupted&) {
      interrupted = true;
    }
    presser.join();
    gate.set_value();  // the running task may finish now; the batch waits for it
  }
  return interrupted && !queued_task_ran;
}

// With no thread, Ctrl+C while the caller runs a task: what that task has
// queued is dropped, as a pool's workers would drop it.
bool ctrl_c_drops_what_is_queued_for_the_caller() {
  platform::init_console();
  WorkerPool pool(2, refusing_after(0));
  bool queued_task_ran = false;
  pool.post([&] {
    pool.post([&queued_task_ran] { queued_task_ran = true; });
    press_ctrl_c();
  });
  return !queued_task_ran;
}

TEST(WorkerPool, WithNoThreadCtrlCDropsWhatIsQueued) {
  EXPECT_EXIT(std::exit(ctrl_c_drops_what_is_queued_for_the_caller() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(OrderedTasks, CtrlCEndsAWaitAndSkipsTasksNotStarted) {
  // The interrupt flag cannot be taken back, so it is raised in a child.
  EXPECT_EXIT(std::exit(ctrl_c_ends_the_wait_and_skips_queued_tasks() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
